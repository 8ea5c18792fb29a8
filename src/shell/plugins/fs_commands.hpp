#pragma once

// The file-system plug-in's read commands (each takes the call's `path`). Every path a page sends
// is confined to the plug-in's read scope; nothing here writes, creates, renames or removes.
//
//   fs.exists          {path} -> true | false
//   fs.stat            {path} -> {isFile, isDirectory, isSymlink, size, mtime}  (links followed)
//   fs.read_file       {path} -> base64 text of the bytes
//   fs.read_text_file  {path} -> the text, invalid UTF-8 as U+FFFD
//   fs.read_dir        {path} -> [{name, isFile, isDirectory, isSymlink}]

#include <cstdint>
#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// One read answers at most this many bytes: a whole file crosses the bridge as one JSON text,
// and media of any size is served by the asset scheme in ranges instead.
inline constexpr std::uint64_t kMaxReadFileBytes = 256ull * 1024 * 1024;

inline constexpr std::string_view kTooLargeText = "the file is too large to read at once: ";

Result<nlohmann::json> fs_exists(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_stat(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_file(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_text_file(const ReadScope& scope, const Call& call);
Result<nlohmann::json> fs_read_dir(const ReadScope& scope, const Call& call);

// Reads the whole of an open file, refusing one larger than `limit`.
Result<std::string> read_all(int fd, std::uint64_t limit);

}  // namespace pellory::shell::plugins
