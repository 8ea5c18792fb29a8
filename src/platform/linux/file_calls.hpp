#pragma once

// The system's file calls the rest of the host needs, each in one small function: the caller
// gets the result or the system's error number (errno), which it puts in its own words, so that
// every text a page or a log sees stays the caller's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/unique_fd.hpp"

namespace pellory::platform {

// A value, or the system's error number when `error` is not 0.
template <typename T>
struct SystemResult {
  T value{};
  int error = 0;
  explicit operator bool() const { return error == 0; }
};

// The error number of the call that just failed, as a result.
template <typename T>
SystemResult<T> system_failure(int error_number) {
  SystemResult<T> result;
  result.error = error_number;
  return result;
}

enum class FileKind { kRegular, kFolder, kOther };

struct FileFacts {
  FileKind kind = FileKind::kOther;
  std::uintmax_t size = 0;
};

// What the open file is, and its size.
SystemResult<FileFacts> file_facts(int fd);

// Sets the open file back to blocking reads (it was opened without waiting); 0 or the error.
int set_blocking(int fd);

// Opens `path` with the `open` flags (close-on-exec always); links followed unless the flags say.
SystemResult<UniqueFd> open_path(const std::filesystem::path& path, int flags);

// Reads up to `size` bytes at the file's position (an interrupted call is repeated); 0 at the end.
SystemResult<std::size_t> read_some(int fd, void* into, std::size_t size);

// Reads up to `size` bytes at `offset` without moving the position; 0 at the end.
SystemResult<std::size_t> read_some_at(int fd, void* into, std::size_t size, std::uint64_t offset);

}  // namespace pellory::platform
