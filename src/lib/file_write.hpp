#pragma once

// Whole-file writing: the one way the host replaces a text or byte file, so that a reader,
// or the disk after a crash, finds either the old or the new content and never a mix.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace pellory {

// Temporary files of whole-file writes: a hidden name of fixed length, whatever the target's
// name (so a target whose name is near the system's 255-byte limit still writes), made unique
// by random letters so that it never meets another file.
inline constexpr std::string_view kTemporaryPrefix = ".pellory-write-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// The random letters between them: two for each of eight random bytes.
inline constexpr std::size_t kTemporaryLetters = 16;
inline constexpr std::string_view kTemporaryLetterSet = "0123456789abcdefghijklmnopqrstuvwxyz";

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

// Replaces the file at `path` with `bytes` (see write_whole_in). Missing parent folders are
// created first.
Result<void> write_whole(const std::filesystem::path& path, std::string_view bytes);

// Opens a folder for use as the base of the `_in` functions (links on its own path followed).
Result<UniqueFd> open_folder(const std::filesystem::path& path);

// Replaces the entry `name` of the open folder `folder` with a file holding `bytes`: written to
// a new temporary file, synced, renamed over the entry in one step, and the folder synced, so
// that a reader or the disk after a power cut finds the old or the new content, and success is
// answered only once the new content is on disk. No other file is touched: a failed write
// leaves the target as it was and no temporary file behind.
Result<void> write_whole_in(int folder, std::string_view name, std::string_view bytes);

// Adds `text` at the end of the file `name` in `folder` (created when missing, never truncated,
// a final link not followed) and syncs it. When the file does not end with a line feed (its
// last line was cut off, say by a crash), the text begins on a new line, so that a torn line
// never swallows the next one.
Result<void> append_in(int folder, std::string_view name, std::string_view text);

// Removes the entry `name` of `folder`: a folder with everything in it, anything else (a link
// too) as one entry. Links inside a removed folder are removed, never followed. A missing entry
// is success.
Result<void> remove_in(int folder, std::string_view name);

// A fresh temporary-file name: the prefix, random letters, the suffix.
std::string temporary_name();

// A fresh temporary_name() claimed for a write of this process until this goes: the clean-up
// of left-over temporary files passes it by meanwhile. Claim the name before the file appears.
class ClaimedTemporaryName {
 public:
  ClaimedTemporaryName();
  ~ClaimedTemporaryName();
  ClaimedTemporaryName(ClaimedTemporaryName&& other) noexcept;
  ClaimedTemporaryName& operator=(ClaimedTemporaryName&& other) noexcept;
  ClaimedTemporaryName(const ClaimedTemporaryName&) = delete;
  ClaimedTemporaryName& operator=(const ClaimedTemporaryName&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;  // empty once moved from
};

// True when `name` has exactly the form of a temporary_name().
bool is_temporary_name(std::string_view name);

// Removes the temporary files that writes left beneath `folder` when they were cut off (the
// process killed between the temporary file's naming and its rename): only files whose names
// have exactly the temporary form, never one that a write of this process is using, and never
// through a link. A folder that cannot be read is passed over. Answers how many it removed.
std::size_t remove_left_over_temporaries(const std::filesystem::path& folder);

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// The byte offset of the first malformed UTF-8 sequence, or nothing when there is none.
std::optional<size_t> first_invalid_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 but for a last character that its end cut short, as
// the start of a longer text may be.
bool is_utf8_prefix(std::string_view bytes);

// `bytes` as UTF-8 text, each malformed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for messages and JSON: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace pellory
