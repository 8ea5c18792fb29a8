/*
 * Sends the opens beneath a folder through one function, which refuses "..", asks the kernel's
 * openat2 and falls back to walking the names one `openat` at a time. The overloads around it only
 * translate: our own flags into the system's, error numbers into texts. The tests for a refused
 * link look for ELOOP or EXDEV. Unnamed files go their own way: one is opened without a name, then
 * linked to one.
 */
#include "platform/linux/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace pellory::platform {

namespace {

std::string system_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

Error failure_of(int error_number) {
  return fail(system_text(error_number));
}

// The names of `relative`, without empty and "." components.
std::vector<std::string> names_of(std::string_view relative) {
  std::vector<std::string> names;
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    // The last name has no slash after it, and `slash + 1` would then wrap to 0 and start over for
    // ever. "a//./b" gives "a" and "b".
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (!name.empty() && name != ".") names.emplace_back(name);
  }
  return names;
}

// A step that met a link answers as the kernel's one-call form does, whatever the flags made
// `openat` answer.
int step_error(int at, const std::string& name) {
  const int error = errno;
  struct stat info {};
  // O_DIRECTORY with O_NOFOLLOW makes `openat` answer ENOTDIR for a link as well as for a plain
  // file, so the entry itself is looked at to tell them apart.
  if (error == ENOTDIR && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

SystemResult<UniqueFd> open_by_steps(int folder, std::string_view relative, int flags,
                                     mode_t mode) {
  const std::vector<std::string> names = names_of(relative);
  if (names.empty()) {
    const int fd = ::openat(folder, ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return system_failure<UniqueFd>(errno);
    return {UniqueFd(fd)};
  }
  int at = folder;
  UniqueFd current;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    // The caller's flags, such as O_CREAT, apply to the last name alone: for "a/b/c", "a" and "b"
    // are opened as mere places to go on from, and "c" as asked.
    const int step_flags = last ? (flags | O_NOFOLLOW) : (O_PATH | O_DIRECTORY | O_NOFOLLOW);
    const int fd = ::openat(at, names[i].c_str(), step_flags | O_CLOEXEC, mode);
    if (fd < 0) return system_failure<UniqueFd>(step_error(at, names[i]));
    // The folder before it closes only now, once the name beneath it is open; the caller's
    // `folder` is never closed here.
    current = UniqueFd(fd);
    at = current.get();
  }
  return {std::move(current)};
}

}  // namespace

SystemResult<UniqueFd> open_beneath_numbered(int folder, std::string_view relative, int flags,
                                             mode_t mode, BeneathWalk walk) {
  // The kernel lets ".." pass while it stays beneath; a path of ours never needs one.
  for (const std::string& name : names_of(relative)) {
    // EXDEV is also the kernel's number for a path that leads out, so callers see one kind of
    // refusal. "a/../b" is refused too, though it would stay beneath.
    if (name == "..") return system_failure<UniqueFd>(EXDEV);
  }
  if (walk == BeneathWalk::kKernel) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; a plain folder open
    // would otherwise count as creating.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    // openat2 fails with EINVAL when a mode comes without a creating flag, where `openat` ignores
    // it.
    how.mode = creates ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    const long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    if (fd >= 0) return {UniqueFd(static_cast<int>(fd))};
    // Kernels before 5.6, or a filter that forbids the call: the same rule step by step.
    if (errno != ENOSYS && errno != EPERM) return system_failure<UniqueFd>(errno);
  }
  return open_by_steps(folder, relative, flags, mode);
}

Result<UniqueFd> open_beneath(int folder, std::string_view relative, int flags, mode_t mode,
                              BeneathWalk walk) {
  auto opened = open_beneath_numbered(folder, relative, flags, mode, walk);
  if (!opened) return failure_of(opened.error);
  return std::move(opened.value);
}

SystemResult<UniqueFd> open_beneath_numbered(int folder, std::string_view relative, OpenFlags flags,
                                             unsigned permissions, BeneathWalk walk) {
  return open_beneath_numbered(folder, relative, system_open_flags(flags),
                               static_cast<mode_t>(permissions), walk);
}

Result<UniqueFd> open_beneath(int folder, std::string_view relative, OpenFlags flags,
                              unsigned permissions, BeneathWalk walk) {
  return open_beneath(folder, relative, system_open_flags(flags), static_cast<mode_t>(permissions),
                      walk);
}

bool is_refused_link_number(int error_number) {
  return error_number == ELOOP || error_number == EXDEV;
}

// Works because `open_beneath` passes on the text of `system_text` unchanged; a caller that adds
// words to the message must test it before doing so.
bool is_refused_link(const Error& error) {
  return error.message == system_text(ELOOP) || error.message == system_text(EXDEV);
}

namespace {
std::atomic<bool> g_unnamed_files_refused{false};
}  // namespace

void refuse_unnamed_files(bool refuse) {
  g_unnamed_files_refused = refuse;
}

Result<UniqueFd> open_unnamed_file(int folder, mode_t mode) {
  if (g_unnamed_files_refused) return failure_of(EOPNOTSUPP);
  const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return failure_of(errno);
  return UniqueFd(fd);
}

Result<void> link_unnamed_file(int file, int folder, std::string_view name) {
  // Linking by descriptor needs a capability; the descriptor's own entry in /proc does not.
  const std::string own = "/proc/self/fd/" + std::to_string(file);
  // The entry in /proc is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the file behind
  // it: descriptor 7 is linked through "/proc/self/fd/7".
  if (::linkat(AT_FDCWD, own.c_str(), folder, std::string(name).c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return failure_of(errno);
  }
  return {};
}

}  // namespace pellory::platform
