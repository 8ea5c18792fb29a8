#pragma once

// Whole-file writing: the one way the host replaces a text or byte file, so that a reader,
// or the disk after a crash, finds either the old or the new content and never a mix.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "lib/result.hpp"

namespace pellory {

// Appended to the target's whole name to name the temporary file a write goes through.
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// The text of a failed result.
template <typename R>
std::string error_text(const R& result) {
  if constexpr (std::is_convertible_v<decltype(result.error()), std::string>) {
    return result.error();
  } else {
    return result.error().message;
  }
}

// A failed result's error, passed on to a caller of another result type.
template <typename R>
Error failure(const R& result) {
  return fail(error_text(result));
}

// The system's description of a failure, passed on to callers without a prefix.
std::string system_text(int error_number);
std::string system_text(const std::error_code& error);

// Creates the parent folder of `path` and every missing folder above it (mode 0o777 before the
// file-creation mask). A path without a parent needs nothing.
Result<void> make_parent_folders(const std::filesystem::path& path);

// Writes `bytes` to `path` + ".tmp" (opened without following links), syncs it to disk and
// renames it over `path`. Missing parent folders are created first.
Result<void> write_whole(const std::filesystem::path& path, std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The byte offset of the first malformed UTF-8 sequence, or nothing when there is none.
std::optional<size_t> first_invalid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for messages and JSON: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace pellory
