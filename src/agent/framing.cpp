#include "agent/framing.hpp"

#include <cstdint>

namespace pellory::agent {

namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at `i` of valid UTF-8 and moves `i` past it.
std::uint32_t decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    i += 1;
    return lead;
  }
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::uint32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length && i + k < text.size(); ++k)
    c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

// Lines at most this long are kept whole while they arrive; the buffer is compacted past it.
constexpr std::size_t kCompactAfterBytes = 64 * 1024;

}  // namespace

bool is_blank(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (!is_white_space(decode(line, i))) return false;
  }
  return true;
}

bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void LineSplitter::feed(std::string_view bytes) {
  if (start_ > kCompactAfterBytes && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<LineSplitter::Item> LineSplitter::next() {
  const std::size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    if (pending_bytes() > kMaxLineBytes) {
      // Drop what was held and keep dropping until the line ends.
      skipping_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    return std::nullopt;
  }
  std::string_view line(buffer_.data() + start_, end - start_);
  start_ = scanned_ = end + 1;
  const bool too_long = skipping_ || line.size() > kMaxLineBytes;
  skipping_ = false;
  if (line.ends_with('\r')) line.remove_suffix(1);
  Item item{too_long ? Kind::kTooLong : Kind::kLine, too_long ? "" : std::string(line)};
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scanned_ = 0;
  }
  return item;
}

}  // namespace pellory::agent
