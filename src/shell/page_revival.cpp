/*
 * Builds the address that tells a reloaded page why the last one ended, and the HTML for a page
 * given up, and counts the ends that decide between the two. A number from PageRevivals::ended
 * means load again; nothing means give up.
 */
#include "shell/page_revival.hpp"

namespace pellory::shell {

std::string_view page_end_name(PageEnd end) {
  switch (end) {
    case PageEnd::kCrashed:
      return "crashed";
    case PageEnd::kOutOfMemory:
      return "memory";
    case PageEnd::kEnded:
      return "ended";
  }
  return "ended";
}

// The reason goes before the fragment, and only a "?" ahead of the fragment counts as a query:
// "x/a?b=1#c" after a crash becomes "x/a?b=1&revived=crashed#c".
std::string revived_address(std::string_view address, PageEnd end) {
  const std::size_t fragment = address.find('#');
  std::string result(address.substr(0, fragment));
  result += result.find('?') == std::string::npos ? '?' : '&';
  result += std::string(kRevivedQuery) + "=" + std::string(page_end_name(end));
  if (fragment != std::string_view::npos) result += address.substr(fragment);
  return result;
}

// The window's text below names the count and the time.
static_assert(PageRevivals::kMaxEndsInRow == 5 &&
              PageRevivals::kSettled == std::chrono::minutes(1));

std::string given_up_page(std::string_view product_name) {
  const std::string name(product_name);
  return "<!doctype html><meta charset=\"utf-8\"><title>" + name +
         "</title><body style=\"font: 15px system-ui, sans-serif; margin: 48px; color: #333\">"
         "<h1 style=\"font-size: 20px\">" +
         name +
         "'s window keeps stopping</h1><p>Its page was loaded again five times in a row and "
         "stopped again within a minute each time, so it was not loaded again. What it had saved "
         "is kept.</p><p>Press Ctrl+Q to quit " +
         name + ", then start it again.</p></body>";
}

// Ends at 0, 10, 20, 30 and 40 seconds return 1 to 5, and one at 50 returns nothing. An end 60
// seconds or more after the last load returns 1 again.
std::optional<int> PageRevivals::ended(Clock::time_point now) {
  const bool settled = !loaded_at_ || now - *loaded_at_ >= kSettled;
  in_row_ = settled ? 1 : in_row_ + 1;
  if (in_row_ > kMaxEndsInRow) return std::nullopt;
  loaded_at_ = now;
  return in_row_;
}

}  // namespace pellory::shell
