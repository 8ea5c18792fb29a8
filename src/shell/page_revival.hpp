#pragma once

// A window's page whose web process ended (it crashed, ran out of memory or was killed) is
// loaded again in the same window, its address telling the new page why, so that it can come
// back where the old one was and say so. A page that keeps ending right after each load is
// given up after a few, so that it cannot hold a processor in a loop of loads.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::shell {

// Why a page's web process ended.
enum class PageEnd {
  kCrashed,
  kOutOfMemory,
  kEnded,  // ended on purpose, by the application or the system
};

// The word the page reads for each end, in the query of its new address.
std::string_view page_end_name(PageEnd end);

// The query name under which a page loaded again reads why the last one ended.
inline constexpr std::string_view kRevivedQuery = "revived";

// The page's own address with the reason of its end added to its query.
std::string revived_address(std::string_view address, PageEnd end);

// What a window shows in place of a page given up: why, and the way out, the application's quit
// key, which needs no page.
std::string given_up_page(std::string_view product_name);

// Counts the ends of one window's page: each end that came soon after the load before it
// continues a row; a page that lived longer starts a new one.
class PageRevivals {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends in a row that are each loaded again; one more and the page is given up: it is loaded
  // again five times, and its sixth end in a row is the last. A page that a document or a file
  // ends stops doing so after its second load (it comes back without the reader, the file
  // failed), so this leaves room for a few more.
  static constexpr int kMaxEndsInRow = 5;
  // A page that lived this long since its load ended for a reason of its own, not its load's.
  static constexpr std::chrono::seconds kSettled{60};

  // The page ended at `now`: its place in the row of ends (1 for the first), or nothing when the
  // page is to be given up. A page that is loaded again counts its life from `now`.
  std::optional<int> ended(Clock::time_point now);

 private:
  int in_row_ = 0;
  std::optional<Clock::time_point> loaded_at_;
};

}  // namespace pellory::shell
