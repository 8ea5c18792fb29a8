/*
 * Collects a text that arrives in pieces, one address per piece, in any order. receive parses an
 * address, stores the piece in the slot of its index and, once no slot is empty, moves the pieces
 * out and clears the buffer for the next capture. The slots and kept_bytes_ must change together,
 * because the size limit is checked against that count.
 */
#include "capture/capture_chunks.hpp"

#include <charconv>

#include "lib/file_write.hpp"
#include "lib/percent_decode.hpp"

namespace pellory::capture {

namespace {

// A non-negative decimal integer with an optional leading "+"; nothing for anything else,
// an overflowing value included.
std::optional<std::size_t> decimal(std::string_view text) {
  // from_chars accepts no "+", so one is removed here: "+7" gives 7, while "++7" and "-7" are
  // refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The path of an address: after "scheme://host", before any query or fragment.
std::string_view address_path(std::string_view address) {
  const std::size_t authority = address.find("://");
  if (authority == std::string_view::npos) return {};
  std::string_view rest = address.substr(authority + 3);
  const std::size_t path = rest.find('/');
  if (path == std::string_view::npos) return {};
  rest.remove_prefix(path);
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

std::optional<Chunk> parse_chunk_address(std::string_view address) {
  std::string_view path = address_path(address);
  while (path.starts_with('/'))
    path.remove_prefix(1);
  const std::size_t first = path.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view after = path.substr(first + 1);
  const std::size_t second = after.find('/');
  const auto index = decimal(path.substr(0, first));
  const auto count = decimal(after.substr(0, second));
  if (!index || !count) return std::nullopt;
  std::string piece = second == std::string_view::npos
                          ? std::string()
                          : percent_decode_bytes(after.substr(second + 1));
  if (!is_utf8(piece)) return std::nullopt;
  return Chunk{*index, *count, std::move(piece)};
}

ChunkBuffer::Outcome ChunkBuffer::receive(std::string_view address) {
  auto chunk = parse_chunk_address(address);
  if (!chunk || chunk->count > kMaxPieces) return {};
  if (chunk->count != slots_.size()) {
    slots_.assign(chunk->count, std::nullopt);
    kept_bytes_ = 0;
  }
  // Also drops a count of 0, for which no index is valid.
  if (chunk->index >= chunk->count) return {};
  std::optional<std::string>& slot = slots_[chunk->index];
  // A repeated index replaces its piece, so the old size is taken off first: 100 bytes kept with a
  // 40-byte piece replaced by 50 gives 110.
  const std::size_t replaced = slot ? slot->size() : 0;
  if (kept_bytes_ - replaced + chunk->piece.size() > max_bytes_) {
    return {Outcome::Kind::kTooLarge, {}};
  }
  kept_bytes_ = kept_bytes_ - replaced + chunk->piece.size();
  slot = std::move(chunk->piece);

  for (const auto& piece : slots_) {
    // An empty piece still fills its slot; only one that has not arrived counts as missing.
    if (!piece) return {};
  }
  Pieces whole;
  whole.reserve(slots_.size());
  for (auto& piece : slots_)
    whole.push_back(std::move(*piece));
  slots_.clear();
  kept_bytes_ = 0;
  return {Outcome::Kind::kWhole, std::move(whole)};
}

std::string joined(const Pieces& pieces) {
  std::size_t size = 0;
  for (const auto& piece : pieces)
    size += piece.size();
  std::string whole;
  whole.reserve(size);
  for (const auto& piece : pieces)
    whole += piece;
  return whole;
}

}  // namespace pellory::capture
