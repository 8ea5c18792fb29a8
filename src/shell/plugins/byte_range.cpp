/*
 * Reads a Range header against a file's size and tells whether to answer the whole file, a part or
 * a refusal. Text that cannot be read as one range falls back to the whole file; a well-formed
 * range that misses the file is unsatisfiable.
 */
#include "shell/plugins/byte_range.hpp"

#include <charconv>

namespace pellory::shell::plugins {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end is compared too, because from_chars stops quietly at the first non-digit and would
  // take "12x" as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr ByteRange kWhole{};

ByteRange part(std::uint64_t first, std::uint64_t last) {
  return {ByteRange::Kind::kPart, first, last};
}

ByteRange unsatisfiable() {
  return {ByteRange::Kind::kUnsatisfiable, 0, 0};
}

}  // namespace

ByteRange parse_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  if (!header) return kWhole;
  std::string_view text = trim(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (!text.starts_with(kUnit)) return kWhole;
  text = trim(text.substr(kUnit.size()));
  if (text.find(',') != std::string_view::npos) return kWhole;
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return kWhole;
  const auto first_text = trim(text.substr(0, dash));
  const auto last_text = trim(text.substr(dash + 1));

  if (first_text.empty()) {  // a suffix: the last N bytes
    const auto length = number(last_text);
    if (!length) return kWhole;
    // An empty file must leave here, or `size - 1` below would wrap around.
    if (*length == 0 || size == 0) return unsatisfiable();
    // Of 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" gives 0 to 999 instead of
    // wrapping below zero.
    return part(*length >= size ? 0 : size - *length, size - 1);
  }
  const auto first = number(first_text);
  if (!first) return kWhole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto asked = number(last_text);
    if (!asked || *asked < *first) return kWhole;
    if (*asked < last) last = *asked;
  }
  // Tested after the syntax: for 1000 bytes "bytes=2000-" is unsatisfiable, but the reversed
  // "bytes=2000-1000" has already been ignored as malformed. With size 0 every `first` ends here.
  if (*first >= size) return unsatisfiable();
  return part(*first, last);
}

}  // namespace pellory::shell::plugins
