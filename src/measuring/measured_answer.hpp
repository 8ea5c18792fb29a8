#pragma once

// What a measuring page sends back is outside input: the page reads files nobody vouches for,
// and a file that took over its process could make it send anything. Its answer is passed on to
// the main window only as a JSON object within a bound, and its reason of a failure only as a
// sentence's worth of text.

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::measuring {

// The most an answer may hold: the 20 million characters of text a document is measured with
// at most, at up to three bytes each and escaped, with its parts and its cover.
inline constexpr std::size_t kMaxAnswerBytes = 128 * 1024 * 1024;
// A reason is one sentence; a longer text is cut.
inline constexpr std::size_t kMaxReasonBytes = 1000;

std::string answer_too_large_text();
inline constexpr std::string_view kUnreadableAnswerText =
    "Measuring the file gave back something Pellory could not read";

// Whether the text is one JSON object of at most `max_bytes` (kMaxAnswerBytes unless a test
// says otherwise); why not when it is not.
Result<void> check_answer(std::string_view text, std::size_t max_bytes = kMaxAnswerBytes);

// The page's reason as a card shows it: at most kMaxReasonBytes, cut between characters; an
// empty one is `fallback`.
std::string page_reason(std::string_view text, std::string_view fallback);

}  // namespace pellory::measuring
