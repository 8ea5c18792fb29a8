#include "platform/linux/file_calls.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellory::platform {

namespace {

// Permission bits, the set-id and sticky bits among them.
constexpr mode_t kPermissionBits = 07777;

FileFacts facts_of(const struct stat& info) {
  FileFacts facts;
  facts.kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
               : S_ISDIR(info.st_mode) ? FileKind::kFolder
                                       : FileKind::kOther;
  facts.size = static_cast<std::uintmax_t>(info.st_size);
  facts.permissions = info.st_mode & kPermissionBits;
  return facts;
}

}  // namespace

SystemResult<FileFacts> file_facts(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_failure<FileFacts>(errno);
  return {facts_of(info)};
}

SystemResult<FileFacts> path_facts(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_failure<FileFacts>(errno);
  return {facts_of(info)};
}

SystemResult<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(fd)};
}

int set_permissions(int fd, unsigned permissions) {
  return ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;  // nothing taken and no error: it would never end
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int sync_file(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

int close_checked(UniqueFd& fd) {
  return ::close(fd.release()) == 0 ? 0 : errno;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

SystemResult<UniqueFd> open_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(fd)};
}

SystemResult<std::size_t> read_some(int fd, void* into, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

SystemResult<std::size_t> read_some_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
  while (true) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

SystemResult<std::size_t> receive_some(int socket, void* into, std::size_t size) {
  while (true) {
    const ssize_t got = ::recv(socket, into, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

std::optional<std::vector<bool>> wait_readable(std::span<const int> fds) {
  std::vector<pollfd> waits;
  for (const int fd : fds)
    waits.push_back(pollfd{fd, POLLIN, 0});
  if (::poll(waits.data(), waits.size(), -1) < 0) return std::nullopt;
  std::vector<bool> ready;
  for (const pollfd& wait : waits)
    ready.push_back(wait.revents != 0);
  return ready;
}

}  // namespace pellory::platform
