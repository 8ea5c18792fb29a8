/*
 * Bounds what a page sends back: an answer is accepted or refused whole, while a failure reason is
 * shortened to fit.
 */
#include "measuring/measured_answer.hpp"

#include <nlohmann/json.hpp>

namespace pellory::measuring {

namespace {

bool continues_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string answer_too_large_text() {
  return "Measuring the file gave back more than the " +
         std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB Pellory takes from one file";
}

Result<void> check_answer(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) return fail(answer_too_large_text());
  const auto first = text.find_first_not_of(" \t\r\n");
  // The first-character test refuses arrays and bare values, which are valid JSON too.
  if (first == std::string_view::npos || text[first] != '{' || !nlohmann::json::accept(text)) {
    return fail(std::string(kUnreadableAnswerText));
  }
  return {};
}

std::string page_reason(std::string_view text, std::string_view fallback) {
  if (text.empty()) return std::string(fallback);
  if (text.size() <= kMaxReasonBytes) return std::string(text);
  std::size_t cut = kMaxReasonBytes;
  // `text[cut]` is the first byte dropped: a three-byte character starting at byte 999 moves the
  // cut from 1000 to 999.
  while (cut > 0 && continues_character(text[cut]))
    --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace pellory::measuring
