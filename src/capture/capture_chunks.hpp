#pragma once

// The pieces of a captured page. The capture script sends the page's JSON text back as a
// handful of navigations to "pellory-capture://chunk/<index>/<count>/<piece>"; the buffer keeps
// the pieces of one capture until every slot is filled.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::capture {

// The capture script's largest piece is 400000 UTF-16 code units; an article page fits in a
// few. Past this many pieces a count is not a page we could use, so it is never allocated.
inline constexpr std::size_t kMaxPieces = 128;
// The most page text kept for one capture (UTF-8 bytes). Pages of several megabytes fit
// many times over; beyond it the capture ends rather than hold the page in memory.
inline constexpr std::size_t kMaxPageBytes = 48 * 1024 * 1024;

inline constexpr std::string_view kTooLargeText = "The page is too large to capture";

// A chunk address split into its parts; nothing when it is malformed.
struct Chunk {
  std::size_t index = 0;
  std::size_t count = 0;
  std::string piece;  // percent-decoded, valid UTF-8
};
std::optional<Chunk> parse_chunk_address(std::string_view address);

// A page's pieces in index order, and the text they make once joined.
using Pieces = std::vector<std::string>;
std::string joined(const Pieces& pieces);

class ChunkBuffer {
 public:
  explicit ChunkBuffer(std::size_t max_bytes = kMaxPageBytes) : max_bytes_(max_bytes) {}

  struct Outcome {
    enum class Kind { kIncomplete, kWhole, kTooLarge };
    Kind kind = Kind::kIncomplete;
    Pieces pieces;  // every piece in order, for kWhole; joined() makes the text
  };

  // Takes one chunk address. A piece announcing another count empties the buffer first; pieces
  // outside their count and malformed addresses are dropped. Main thread only: the whole page
  // is handed over in pieces, since joining megabytes here would hold up every window.
  Outcome receive(std::string_view address);

 private:
  std::size_t max_bytes_;
  std::vector<std::optional<std::string>> slots_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace pellory::capture
