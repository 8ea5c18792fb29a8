#pragma once

// The four commands that change the data folder. Each checks the calling window and the path
// rule before touching anything; callers order writes to one path with OrderedWrites.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_folder/state.hpp"
#include "lib/result.hpp"
#include "platform/linux/file_copy.hpp"

namespace pellory::storage {

inline constexpr std::string_view kBodyNotBytesText = "the file's bytes must be the request's body";
inline constexpr std::string_view kNoPathHeaderText = "the request names no path";

// The parts of a `write_data_bytes` call: the raw body (none when the call carried JSON) and the
// value of its header `path` (none when absent).
struct BytesRequest {
  std::optional<std::string_view> body;
  std::optional<std::string_view> path_header;
};

// Command `write_data_text`: replaces the file whole through a temporary file.
Result<void> write_data_text(const data_folder::DataFolder& state, std::string_view window,
                             std::string_view path, std::string_view text);

// Command `append_data_text`: adds the text at the end of the file, creating it and its folders
// when missing; earlier content is never rewritten.
Result<void> append_data_text(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, std::string_view text);

// Command `write_data_bytes`: replaces the file whole with the body.
Result<void> write_data_bytes(const data_folder::DataFolder& state, std::string_view window,
                              const BytesRequest& request);

// Command `remove_data_path`: removes a file, a link (not its target) or a folder with everything
// in it; a missing entry is success.
Result<void> remove_data_path(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path);

inline constexpr std::string_view kSourceUnreadableText = "The file could not be read: ";
inline constexpr std::string_view kCopyFailedText = "The file could not be copied: ";
inline constexpr std::string_view kImportCutShortText =
    "The copy was cut short because Pellory was closing";
inline constexpr std::string_view kNotAFileText = "Only files can be added, and this is not one";
inline constexpr std::string_view kShortenedText = "The file was shortened while it was copied";
inline constexpr std::string_view kReplacedText =
    "The file was replaced by another after it was dropped or chosen, so it was not copied";

// The user's file as the host saw it when it was offered: its path, links resolved then, and
// which file it was.
struct OfferedSource {
  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Command `import_offered_file`: a copy of the user's file `source` (the host's own record of a
// drop or a choice, never a path a page names) as the file at the data-folder `path`, which
// must be free: copied in pieces beside it and named only once whole, so that no part of a copy
// is ever the file. The path is opened without following a link, and a file other than the one
// offered (a link or another file put in its place since) is refused. Failures are sentences
// for the page to show.
Result<void> import_file(const data_folder::DataFolder& state, std::string_view window,
                         const OfferedSource& source, std::string_view path,
                         const platform::CopyWatch& watch);

// The path named by a `write_data_bytes` header: visible ASCII or tabs, percent-decoded ("%"
// with two hexadecimal digits is that byte; any other "%" stays), and valid UTF-8.
Result<std::string> path_from_header(const std::optional<std::string_view>& header);

}  // namespace pellory::storage
