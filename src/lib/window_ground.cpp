/*
 * Turns a small JSON record into a window colour, or into nothing. The path is looked up, the file
 * read up to a fixed size, the text parsed and the colour checked, and a failure at any step gives
 * the same empty result.
 */
#include "lib/window_ground.hpp"

#include <nlohmann/json.hpp>

#include "lib/bounded_read.hpp"

namespace pellory {

namespace {

// The record holds one short field; anything larger is not one.
constexpr std::size_t kRecordMaxBytes = 1024;
constexpr std::size_t kColourLength = 7;  // "#rrggbb"

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_ground_colour(std::string_view text) {
  // The length is tested first, so `front()` is not called on empty text. "#fff" fails here with 4
  // characters instead of 7.
  if (text.size() != kColourLength || text.front() != '#') return false;
  for (const char c : text.substr(1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::optional<std::string> parse_window_ground(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which the object test below turns
  // away.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto ground = value.find("ground");
  if (ground == value.end() || !ground->is_string()) return std::nullopt;
  const auto& colour = ground->get_ref<const std::string&>();
  if (!is_ground_colour(colour)) return std::nullopt;
  return colour;
}

std::optional<std::string> read_window_ground(const StandardFolders& folders) {
  auto path = app_local_file(folders, kWindowGroundFile);
  if (!path) return std::nullopt;
  auto text = read_bounded_file(path.value(), kRecordMaxBytes);
  // The read can fail, or succeed and hold no text; both mean no colour.
  if (!text || !text.value()) return std::nullopt;
  return parse_window_ground(*text.value());
}

}  // namespace pellory
