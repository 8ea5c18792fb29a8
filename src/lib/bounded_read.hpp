#pragma once

// Reading a whole file that this run did not write (app-local records, the record of the chosen
// folder, a picked folder's manifest, AI clients' settings): such a file may be a pipe, a device
// or a link to one, or far larger than anything we keep there, so it is opened without waiting,
// taken only when it is a regular file, and read only up to a bound.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory {

inline constexpr std::string_view kNotRegularFileText =
    "not a regular file: pipes, devices and sockets are not read";

// Takes a file opened without waiting for plain reads once it is known to be a regular file,
// and answers its size. A folder fails with the system's EISDIR text, anything else that is not
// a regular file with kNotRegularFileText; `system_text_of` words the system's error numbers.
Result<std::uintmax_t> take_regular_file(int fd, std::string (*system_text_of)(int));

// "the file is larger than <n> bytes"
std::string too_large_text(std::size_t max_bytes);

// The file's bytes; nothing when it does not exist. A file that is not regular, larger than
// `max_bytes` or unreadable fails with a text saying so.
Result<std::optional<std::string>> read_bounded_file(const std::filesystem::path& path,
                                                     std::size_t max_bytes);

}  // namespace pellory
