#include "lib/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/file_write.hpp"
#include "lib/unique_fd.hpp"

namespace pellory {

namespace {

// Reads are done in pieces of this size.
constexpr std::size_t kReadChunk = 64 * 1024;

// The open never waits (O_NONBLOCK: a FIFO without a writer would otherwise hold the caller
// for ever); once the file is known to be regular the flag is cleared for plain reads.
Result<void> check_regular(int fd, std::size_t max_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFileText));
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return fail(too_large_text(max_bytes));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(system_text(errno));
  return {};
}

}  // namespace

std::string too_large_text(std::size_t max_bytes) {
  return "the file is larger than " + std::to_string(max_bytes) + " bytes";
}

Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path,
                                                     std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(system_text(errno));
  }
  if (auto regular = check_regular(fd.get(), max_bytes); !regular) return failure(regular);
  // The size is checked again while reading: the file may grow after the check.
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  while (true) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_text(errno));
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      return fail(too_large_text(max_bytes));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace pellory
