#pragma once

// Opening a page's path for reading, confined to a read scope: the path is checked before the
// open, and the file actually opened is checked again through its descriptor, so a link swapped
// in between the two steps still cannot lead outside the granted folders.

#include <string>
#include <string_view>
#include <utility>

#include "lib/result.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The system's text for an error number, in the form the front end recognises for a missing
// file: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

inline constexpr std::string_view kNotAFileText =
    "not a regular file: pipes, devices and sockets are not read";

// kFile opens regular files only; kAny opens without reading rights (O_PATH), for existence tests
// and metadata.
enum class OpenAs { kFile, kFolder, kAny };

// Reads take regular files only: a FIFO, device or socket could block a reader for ever or
// never end. A file opened without blocking is set back to blocking once it is known to be
// regular.
Result<void> check_regular_file(int fd);

// Opens the page's path read-only (links followed) when it lies inside the scope, before and
// after the open.
Result<UniqueFd> open_confined(const ReadScope& scope, std::string_view text, OpenAs kind);

}  // namespace pellory::shell::plugins
