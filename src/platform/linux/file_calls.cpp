#include "platform/linux/file_calls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellory::platform {

SystemResult<FileFacts> file_facts(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_failure<FileFacts>(errno);
  FileFacts facts;
  facts.kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
               : S_ISDIR(info.st_mode) ? FileKind::kFolder
                                       : FileKind::kOther;
  facts.size = static_cast<std::uintmax_t>(info.st_size);
  return {facts};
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

}  // namespace pellory::platform
