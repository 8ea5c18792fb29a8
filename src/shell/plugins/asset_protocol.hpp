#pragma once

// The asset scheme: pages load local files of the granted folders by absolute path, as
// "asset://localhost/<path, each segment percent-encoded>". Whole files are streamed from their
// descriptor; media requests with a Range header get the asked part (206), or 416 when it lies
// beyond the file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/plugins/confined_file.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// One ranged answer carries at most this many bytes, however much was asked: media elements
// ask for "bytes=0-" and then follow on with the next range, so memory stays small.
inline constexpr std::uint64_t kMaxRangeBytes = 8ull * 1024 * 1024;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct AssetAnswer {
  int status = 200;
  HeaderList headers;               // always Content-Type and Content-Length
  std::vector<std::uint8_t> body;   // the answer's bytes, unless `stream` is set
  UniqueFd stream;                  // a whole file, read from its current offset to its end
  std::uint64_t stream_length = 0;  // bytes of `stream`
};

// The absolute path an asset address names: the part after the origin, cut at "?" or "#", its
// escapes decoded byte for byte. Nothing for an address of another origin.
std::optional<std::string> asset_path(std::string_view uri);

// The content type of a local file by its name's ending, else by its first bytes, else
// "application/octet-stream".
std::string_view local_content_type(std::string_view path, std::span<const std::uint8_t> head);

// Answers one request of the scheme. `range` is the request's Range header when it has one;
// `page_origin` is the app-local origin, the only one allowed to read answers by fetch.
AssetAnswer answer_asset(const ReadScope& scope, std::string_view uri,
                         std::optional<std::string_view> range, std::string_view page_origin);

// The reason phrase of the statuses the scheme answers.
std::string_view asset_reason(int status);

}  // namespace pellory::shell::plugins
