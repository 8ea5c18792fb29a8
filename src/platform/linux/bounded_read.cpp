#include "lib/bounded_read.hpp"

#include <fcntl.h>

#include <cerrno>

#include "lib/file_write.hpp"
#include "lib/unique_fd.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory {

namespace {

// Reads are done in pieces of this size.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

Result<std::uintmax_t> take_regular_file(int fd, std::string (*system_text_of)(int)) {
  const auto facts = platform::file_facts(fd);
  if (!facts) return fail(system_text_of(facts.error));
  if (facts.value.kind == platform::FileKind::kFolder) return fail(system_text_of(EISDIR));
  if (facts.value.kind != platform::FileKind::kRegular) {
    return fail(std::string(kNotRegularFileText));
  }
  // Opened without waiting (a FIFO without a writer would otherwise hold the caller for ever);
  // a regular file is read plainly.
  if (const int error = platform::set_blocking(fd); error != 0) return fail(system_text_of(error));
  return facts.value.size;
}

std::string too_large_text(std::size_t max_bytes) {
  return "the file is larger than " + std::to_string(max_bytes) + " bytes";
}

Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path,
                                                     std::size_t max_bytes) {
  auto opened = platform::open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) {
    if (opened.error == ENOENT) return std::optional<std::string>();
    return fail(system_text(opened.error));
  }
  const UniqueFd fd = std::move(opened.value);
  auto size = take_regular_file(fd.get(), [](int error) { return system_text(error); });
  if (!size) return failure(size);
  if (size.value() > max_bytes) return fail(too_large_text(max_bytes));
  // The size is checked again while reading: the file may grow after the check.
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  while (true) {
    const auto got = platform::read_some(fd.get(), chunk.data(), chunk.size());
    if (!got) return fail(system_text(got.error));
    if (got.value == 0) break;
    if (bytes.size() + got.value > max_bytes) return fail(too_large_text(max_bytes));
    bytes.append(chunk.data(), got.value);
  }
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace pellory
