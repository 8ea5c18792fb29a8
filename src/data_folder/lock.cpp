#include "data_folder/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "lib/file_write.hpp"

namespace pellory::data_folder {

namespace {

// The lock file is private: it names a process and a socket of this user.
constexpr mode_t kLockFileMode = 0600;
// The note is a short JSON object; anything longer was not written by us.
constexpr size_t kMaxNoteBytes = 4096;

Holder read_holder(int fd) {
  std::string text(kMaxNoteBytes, '\0');
  ssize_t got = -1;
  do {
    got = ::pread(fd, text.data(), text.size(), 0);
  } while (got < 0 && errno == EINTR);
  Holder holder;
  if (got <= 0) return holder;
  text.resize(static_cast<size_t>(got));
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return holder;
  if (const auto pid = json.find("pid"); pid != json.end() && pid->is_number_integer()) {
    holder.pid = pid->get<long>();
  }
  if (const auto socket = json.find("socket"); socket != json.end() && socket->is_string()) {
    holder.socket = socket->get<std::string>();
  }
  return holder;
}

Result<void> write_holder(int fd, const Holder& self) {
  nlohmann::json note{{"pid", self.pid}, {"socket", self.socket}};
  const std::string text = note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (::ftruncate(fd, 0) != 0) return fail(system_text(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(system_text(errno));
    done += static_cast<size_t>(wrote);
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<Claim> claim_folder(const fs::path& folder, const Holder& self) {
  auto opened = open_folder(folder);
  if (!opened) return failure(opened);
  const int fd = ::openat(opened.value().get(), std::string(kLockFileName).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode);
  if (fd < 0) return fail(system_text(errno));
  UniqueFd lock(fd);
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) return fail(system_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(system_text(EINVAL));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(system_text(errno));
    return Claim{nullptr, read_holder(lock.get())};
  }
  if (auto written = write_holder(lock.get(), self); !written) return failure(written);
  return Claim{std::make_shared<const HeldFolder>(
                   HeldFolder{folder, std::move(opened.value()), std::move(lock)}),
               std::nullopt};
}

std::optional<std::shared_ptr<const HeldFolder>> rebind(const HeldFolder& held,
                                                        const fs::path& folder) {
  auto opened = open_folder(folder);
  if (!opened) return std::nullopt;
  struct stat ours {
  }, theirs{};
  if (::fstat(held.lock.get(), &ours) != 0 ||
      ::fstatat(opened.value().get(), std::string(kLockFileName).c_str(), &theirs,
                AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(ours, theirs)) {
    return std::nullopt;
  }
  const int lock = ::fcntl(held.lock.get(), F_DUPFD_CLOEXEC, 0);  // shares the held lock
  if (lock < 0) return std::nullopt;
  return std::make_shared<const HeldFolder>(
      HeldFolder{folder, std::move(opened.value()), UniqueFd(lock)});
}

std::optional<Holder> holder_of(const fs::path& folder) {
  const fs::path file = folder / std::string(kLockFileName);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd lock(fd);
  if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return std::nullopt;  // nobody holds it
  if (errno != EWOULDBLOCK) return std::nullopt;
  return read_holder(lock.get());
}

std::string in_use_text(const fs::path& folder, const Holder& holder) {
  std::string text = path_text(folder) + " is in use by another running Pellory";
  if (holder.pid > 0) text += " (process " + std::to_string(holder.pid) + ")";
  return text + ".";
}

Holder this_process(std::string socket) {
  return Holder{static_cast<long>(::getpid()), std::move(socket)};
}

}  // namespace pellory::data_folder
