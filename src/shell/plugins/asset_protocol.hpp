#pragma once

// The asset scheme: pages load local files of the granted folders by absolute path, as
// "asset://localhost/<path, each segment percent-encoded>". Whole files are streamed from their
// descriptor; requests with a Range header get the whole part asked (206), or 416 when it lies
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

// Answers are streamed from the file, at most this many bytes read at a time, so an answer
// holds no more than one piece in memory however large its range.
inline constexpr std::size_t kStreamPieceBytes = 64 * 1024;
// Requests being answered at once (their files opened and checked on worker threads); later
// requests wait for a place, so a burst of parallel requests cannot take every worker thread.
inline constexpr std::size_t kMaxAnswersAtOnce = 16;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct AssetAnswer {
  int status = 200;
  HeaderList headers;               // always Content-Type and Content-Length
  std::vector<std::uint8_t> body;   // the answer's bytes, unless `stream` is set
  UniqueFd stream;                  // the file the answer's bytes are read from
  std::uint64_t stream_offset = 0;  // where in `stream` the answer begins
  std::uint64_t stream_length = 0;  // bytes of the answer
};

// Who asks: the address of the page shown in the asking web view (nothing when the request
// comes from no view of ours), and the request's Origin and Referer headers when it has them.
struct AssetRequester {
  std::optional<std::string> page;
  std::optional<std::string> origin;
  std::optional<std::string> referer;
};

// Only our own pages may read local files: the view must show a page of the app-local origin,
// and a request that names its origin or referrer must name that origin too, so that an opaque
// ("null") or foreign frame inside the page is refused.
bool requester_allowed(const AssetRequester& requester, std::string_view page_origin);

// The answer to a requester that is not allowed.
AssetAnswer refused_answer(std::string_view page_origin);

// Reads up to `count` bytes of an answer's stream at `offset`; a failure is the negative error
// number. Returns 0 at the end of the file.
long read_piece(int fd, std::uint64_t offset, void* buffer, std::size_t count);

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
