#pragma once

// The file-system plug-in's read commands (each takes the call's `path`). Every path a page sends
// is confined to the plug-in's read scope; nothing here writes, creates, renames or removes.
//
//   fs.exists          {path} -> true | false
//   fs.stat            {path} -> {isFile, isDirectory, isSymlink, size, mtime}  (links followed)
//   fs.read_file       {path} -> base64 text of the bytes
//   fs.read_text_file  {path} -> the text, invalid UTF-8 as U+FFFD
//   fs.read_text_head  {path, maxBytes} -> {text, whole}: the text of at most the file's first
//                      `maxBytes` bytes, cut back to whole characters; `whole` says whether
//                      that is all of it. A view that shows the start of a large text reads
//                      only what it shows
//   fs.read_text_files {paths} -> [{text} | {error}] in the order of the paths, each read as
//                      fs.read_text_file reads one; a page loading a folder of small files
//                      crosses the bridge once instead of once a file
//   fs.read_dir        {path} -> [{name, isFile, isDirectory, isSymlink}]
//   fs.read_folder_texts {path, suffix} -> [{name, text} | {name, error}] for each entry of the
//                      folder whose name ends with `suffix`, in byte order of the names, each
//                      read as fs.read_text_file reads one: a folder of records is read in one
//                      call and one pass over the folder

#include <cstdint>
#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "shell/args.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// One read answers at most this many bytes: a whole file crosses the bridge as one JSON text,
// and media of any size is served by the asset scheme in ranges instead.
inline constexpr std::uint64_t kMaxReadFileBytes = 256ull * 1024 * 1024;

// One batch read takes at most this many paths: enough for a page's load batch, and a bound on
// the answers one call holds.
inline constexpr std::size_t kMaxBatchReadPaths = 1024;

// The texts of one batch together stay within what a single read may answer; a file past that
// budget answers kTooLargeText and can still be read alone.
inline constexpr std::uint64_t kMaxBatchReadBytes = kMaxReadFileBytes;

inline constexpr std::string_view kTooManyPathsText = "too many paths to read at once; at most ";
inline constexpr std::string_view kBatchPathText = "each path must be a text of at most ";

inline constexpr std::string_view kTooLargeText = "the file is too large to read at once: ";

Result<nlohmann::json> fs_exists(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_stat(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_file(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_text_file(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_text_head(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_text_files(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_dir(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_folder_texts(const ReadScope& scope, const Call& call);

// What fs.read_text_file answers for `path`, but refusing a file larger than `limit` as a
// file larger than a read may answer is refused: before any of it is read.
Result<nlohmann::json> read_text_file_within(const ReadScope& scope, std::string_view path,
                                             std::uint64_t limit);

// The answers of fs.read_folder_texts for the folder, their texts together within `budget`
// bytes; a file past the budget answers kTooLargeText and can still be read alone.
Result<nlohmann::json> read_folder_texts(const ReadScope& scope, std::string_view folder,
                                         std::string_view suffix, std::uint64_t budget);

// The answers of fs.read_text_files for `paths`, their texts together within `budget` bytes.
nlohmann::json read_text_files(const ReadScope& scope, const nlohmann::json& paths,
                               std::uint64_t budget);

// Reads the whole of an open file, refusing one larger than `limit`.
Result<std::string> read_all(int fd, std::uint64_t limit);

// The first bytes of an open file, at most `limit` of them.
Result<std::string> read_head(int fd, std::uint64_t limit);

// The length of the longest start of `bytes` that does not end inside a UTF-8 character: a
// text cut at a byte limit loses its last, partial character instead of showing it as U+FFFD.
std::size_t whole_characters_length(std::string_view bytes);

}  // namespace pellory::shell::plugins
