/*
 * Chooses the folder for the instance lock and sockets and, when it lies in the temp folder, makes
 * sure that it is private to this user. The choice in plan_runtime_dir depends on its arguments
 * alone, while private_runtime_dir feeds it the environment and acts on the plan.
 */
#include "platform/linux/runtime_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/xdg_dirs.hpp"

namespace pellory::platform {

namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kPermissionBits = 07777;

std::string system_error(const std::filesystem::path& dir, int code) {
  return "the private folder " + dir.string() + " cannot be used: " + std::strerror(code);
}

std::filesystem::path temp_dir() {
  auto tmp = env_value("TMPDIR");
  // An empty or relative TMPDIR falls through to /tmp.
  if (tmp && std::filesystem::path(*tmp).is_absolute()) return *tmp;
  return "/tmp";
}

}  // namespace

RuntimeDirPlan plan_runtime_dir(const std::optional<std::string>& xdg_runtime_dir,
                                const std::filesystem::path& temp, uid_t uid) {
  if (xdg_runtime_dir && std::filesystem::path(*xdg_runtime_dir).is_absolute()) {
    // The session's own folder is used as it is, neither created nor checked here.
    return {*xdg_runtime_dir, false};
  }
  // User 1000 with /tmp gets /tmp/pellory-1000.
  return {temp / ("pellory-" + std::to_string(uid)), true};
}

Result<void> ensure_private_folder(const std::filesystem::path& dir, uid_t uid) {
  // A folder that already exists is no error at this point; the checks below decide whether it
  // will do.
  if (mkdir(dir.c_str(), kPrivateMode) != 0 && errno != EEXIST)
    return fail(system_error(dir, errno));
  // Opened without following links, so the checks and the mode change hit the folder itself.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(system_error(dir, errno));
  struct stat info {};
  Result<void> outcome;
  if (fstat(fd, &info) != 0) {
    outcome = fail(system_error(dir, errno));
  } else if (info.st_uid != uid) {
    outcome = fail("the private folder " + dir.string() + " belongs to another user");
  } else if ((info.st_mode & kPermissionBits) != kPrivateMode && fchmod(fd, kPrivateMode) != 0) {
    outcome = fail(system_error(dir, errno));
  }
  // The branches above store their outcome instead of returning, so that the descriptor is closed
  // on each of them.
  close(fd);
  return outcome;
}

Result<std::filesystem::path> private_runtime_dir() {
  const RuntimeDirPlan plan = plan_runtime_dir(env_value("XDG_RUNTIME_DIR"), temp_dir(), geteuid());
  if (plan.make_private) {
    if (auto made = ensure_private_folder(plan.dir, geteuid()); !made) return made.error();
  }
  return plan.dir;
}

}  // namespace pellory::platform
