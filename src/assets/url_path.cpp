#include "assets/url_path.hpp"

#include <cstdint>

namespace pellory::assets {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The allowed range of the second byte for a lead byte, and the sequence's length.
struct LeadByte {
  int length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

LeadByte lead_byte(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `at` form a valid sequence (its length) or, when they do not, the length
// of the invalid prefix that one replacement character stands for, as a negative number.
int sequence_at(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const LeadByte lead = lead_byte(byte(at));
  if (lead.length == 0) return -1;
  int taken = 1;
  for (int i = 1; i < lead.length; ++i, ++taken) {
    if (at + i >= s.size()) return -taken;
    const std::uint8_t b = byte(at + i);
    const std::uint8_t min = i == 1 ? lead.second_min : 0x80;
    const std::uint8_t max = i == 1 ? lead.second_max : 0xBF;
    if (b < min || b > max) return -taken;
  }
  return lead.length;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      out.push_back(bytes[at++]);
      continue;
    }
    const int n = sequence_at(bytes, at);
    if (n > 0) {
      out.append(bytes.substr(at, n));
      at += n;
    } else {
      out.append(kReplacement);
      at += -n;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

std::string request_path(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  if (!rest.starts_with(origin)) return "";
  rest.remove_prefix(origin.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  return percent_decode(rest);
}

}  // namespace pellory::assets
