#include "shell/page_revival.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pellory::shell {
namespace {

struct AddressCase {
  std::string address;
  PageEnd end;
  std::string expected;
};

TEST(RevivedAddress, AddsWhyToTheQueryThePageAlreadyHas) {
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
  now += PageRevivals::kSettled;
  EXPECT_EQ(revivals.ended(now), 1);
}

}  // namespace
}  // namespace pellory::shell
