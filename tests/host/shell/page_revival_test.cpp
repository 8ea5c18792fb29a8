/*
 * Checks how the address of an ended page gains a `revived` query parameter, and how PageRevivals
 * numbers ends that follow one another closely. The tests hand ended() made-up time points instead
 * of reading the clock, so none of them sleeps. Each answer depends on the calls before it, so a
 * PageRevivals object stands for one page's history and the times have to rise.
 */
#include "shell/page_revival.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellory::shell {
namespace {

struct AddressCase {
  std::string address;
  PageEnd end;
  std::string expected;
};

TEST(RevivedAddress, AddsWhyToTheQueryThePageAlreadyHas) {
  // The parameter is joined with `?` when there is no query and with `&` when there is one, and it
  // goes before a fragment. Escapes such as `%2F` stay as written.
  const AddressCase cases[] = {
      {"pellory://localhost/index.html", PageEnd::kCrashed,
       "pellory://localhost/index.html?revived=crashed"},
      {"pellory://localhost/?card=c%2Fk", PageEnd::kOutOfMemory,
       "pellory://localhost/?card=c%2Fk&revived=memory"},
      {"pellory://localhost/?pad=focus#top", PageEnd::kEnded,
       "pellory://localhost/?pad=focus&revived=ended#top"},
  };
  for (const auto& [address, end, expected] : cases) {
    EXPECT_EQ(revived_address(address, end), expected) << address;
  }
}

TEST(PageRevivals, CountsEndsThatComeSoonAfterTheirLoadAsOneRowAndGivesUpPastItsBound) {
  PageRevivals revivals;
  auto now = PageRevivals::Clock::time_point{} + std::chrono::hours(1);
  for (int expected = 1; expected <= PageRevivals::kMaxEndsInRow; ++expected) {
    EXPECT_EQ(revivals.ended(now), expected);
    now += std::chrono::seconds(2);
  }
  EXPECT_EQ(revivals.ended(now), std::nullopt);
}

TEST(PageRevivals, APageThatLivedPastItsLoadStartsANewRow) {
  PageRevivals revivals;
  auto now = PageRevivals::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(revivals.ended(now), 1);
  now += std::chrono::seconds(1);
  EXPECT_EQ(revivals.ended(now), 2);
  // A gap of exactly kSettled already resets the row, so the bound is inclusive.
  now += PageRevivals::kSettled;
  EXPECT_EQ(revivals.ended(now), 1);
}

// Each case: the seconds from each load (the first from the program's start) to the page's end,
// and what each end answers: its place in the row, or nothing when the page is given up.
struct RowCase {
  std::string name;
  std::vector<int> lived;
  std::vector<std::optional<int>> answers;
};

TEST(PageRevivals, GivesUpAtTheSixthEndInARowEachWithinAMinuteOfItsLoad) {
  const auto given_up = std::nullopt;
  // In the fourth case the ends fall at 3600, 3602, 3604, 3606, 3608 and 3668 seconds. The last is
  // 60 after the fifth and answers 1, where 59 would have given up.
  const RowCase cases[] = {
      {"six ends, each soon after its load", {3600, 2, 2, 2, 2, 2}, {1, 2, 3, 4, 5, given_up}},
      {"the first end right after the start counts as the first",
       {1, 1, 1, 1, 1, 1},
       {1, 2, 3, 4, 5, given_up}},
      {"59 seconds are still soon", {3600, 59, 59, 59, 59, 59}, {1, 2, 3, 4, 5, given_up}},
      {"a minute starts a new row", {3600, 2, 2, 2, 2, 60}, {1, 2, 3, 4, 5, 1}},
      {"a new row takes six ends again",
       {3600, 1, 1, 1, 120, 1, 1, 1, 1, 1},
       {1, 2, 3, 4, 1, 2, 3, 4, 5, given_up}},
  };
  for (const auto& [name, lived, answers] : cases) {
    PageRevivals revivals;
    auto now = PageRevivals::Clock::time_point{};
    std::vector<std::optional<int>> seen;
    for (const int seconds : lived) {
      now += std::chrono::seconds(seconds);
      seen.push_back(revivals.ended(now));
    }
    EXPECT_EQ(seen, answers) << name;
  }
}

}  // namespace
}  // namespace pellory::shell
