#include "shell/input_round_trips.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellory::shell {
namespace {

using Clock = InputRoundTrips::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kBound{3000};
constexpr milliseconds kLimit{20000};
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

std::string name(PageAnswer answer) {
  switch (answer) {
    case PageAnswer::kAnswered:
      return "answered";
    case PageAnswer::kGone:
      return "gone";
    case PageAnswer::kStuck:
      return "stuck";
  }
  return "?";
}

// Round trips that write down each answer as "<which>:<answer>".
struct Recorded {
  InputRoundTrips trips{kBound, kLimit};
  std::vector<std::string> answers;

  void send(const std::string& which, Clock::time_point at) {
    trips.sent([this, which](PageAnswer answer) { answers.push_back(which + ":" + name(answer)); },
               at);
  }
};

TEST(InputRoundTrips, AnswersInTheOrderTheyWereSent) {
  Recorded r;
  r.send("close", kStart);
  r.send("quit", kStart + milliseconds(5));
  r.trips.came_back(kStart + milliseconds(40));
  r.trips.came_back(kStart + milliseconds(50));
  r.trips.came_back(kStart + milliseconds(60));  // one more than was sent: nothing to answer
  EXPECT_EQ(r.answers, (std::vector<std::string>{"close:answered", "quit:answered"}));
  EXPECT_FALSE(r.trips.stuck());
  EXPECT_EQ(r.trips.next_due(), std::nullopt);
}

// A page busy with a burst of typing answers now and then: it is waited for while it does, but
// not past the limit; one that answers nothing for the bound is stuck.
TEST(InputRoundTrips, WaitsForAPageThatAnswersUntilTheLimitAndForOneThatDoesNotUntilTheBound) {
  Recorded r;
  r.send("busy", kStart);
  for (auto at = kStart + milliseconds(2000); at < kStart + kLimit; at += milliseconds(2000)) {
    r.trips.heard(at);
    r.trips.expire(at + milliseconds(1999));
  }
  EXPECT_TRUE(r.answers.empty());
  EXPECT_EQ(r.trips.next_due(), kStart + kLimit);
  r.trips.expire(kStart + kLimit);
  EXPECT_EQ(r.answers, std::vector<std::string>{"busy:stuck"});

  Recorded silent;
  silent.trips.heard(kStart - milliseconds(10000));  // long before: counts from the send
  silent.send("hung", kStart);
  EXPECT_EQ(silent.trips.next_due(), kStart + kBound);
  silent.trips.expire(kStart + kBound - milliseconds(1));
  EXPECT_TRUE(silent.answers.empty());
  silent.trips.expire(kStart + kBound);
  EXPECT_EQ(silent.answers, std::vector<std::string>{"hung:stuck"});
  EXPECT_TRUE(silent.trips.stuck());
}

// A page reading a paste from the clipboard answers nothing while it does (a task of its own
// holds it), however long a busy machine makes that: it said so first, and is waited for until
// it says it is done, and then as any other page, but never past the limit.
TEST(InputRoundTrips, APageWorkingThroughTheUsersActIsWaitedForSilentUntilItIsDone) {
  Recorded r;
  r.trips.busy(true, kStart);
  r.send("pasting", kStart + milliseconds(100));
  // What the page is asked meanwhile (the quit question) it may take as long to answer.
  EXPECT_EQ(r.trips.answer_bound(kStart + milliseconds(100)), kLimit - milliseconds(100));
  r.trips.expire(kStart + kBound * 4);
  EXPECT_TRUE(r.answers.empty());
  const auto done = kStart + kBound * 4;
  r.trips.busy(false, done);
  EXPECT_EQ(r.trips.next_due(), done + kBound);
  EXPECT_EQ(r.trips.answer_bound(done), kBound);
  r.trips.expire(done + kBound);
  EXPECT_EQ(r.answers, std::vector<std::string>{"pasting:stuck"});

  Recorded forgot;  // said it works, and never that it is done
  forgot.trips.busy(true, kStart);
  forgot.send("first", kStart);
  EXPECT_EQ(forgot.trips.next_due(), kStart + kLimit);
  forgot.trips.expire(kStart + kLimit);
  forgot.send("later", kStart + kLimit);
  EXPECT_EQ(forgot.trips.next_due(), kStart + kLimit + kBound);

  Recorded gone;  // a page that ends forgets its work: the next page answers as any other
  gone.trips.busy(true, kStart);
  gone.trips.page_gone();
  gone.send("next", kStart);
  EXPECT_EQ(gone.trips.next_due(), kStart + kBound);
}

// A page that catches up after its bound sends back the late round trip first: it must not
// answer the one sent after it, whose keys the page may not have handled yet.
TEST(InputRoundTrips, ALateRoundTripAnswersOnceAndItsReturnAnswersNoOther) {
  Recorded r;
  r.send("first", kStart);
  r.trips.expire(kStart + kBound);
  EXPECT_EQ(r.answers, std::vector<std::string>{"first:stuck"});
  EXPECT_TRUE(r.trips.stuck());
  EXPECT_EQ(r.trips.next_due(), std::nullopt);

  r.send("second", kStart + kBound);
  r.trips.came_back(kStart + kBound * 2);  // the first one's, late
  EXPECT_EQ(r.answers, std::vector<std::string>{"first:stuck"});
  EXPECT_FALSE(r.trips.stuck());
  r.trips.came_back(kStart + kBound * 2);
  EXPECT_EQ(r.answers, (std::vector<std::string>{"first:stuck", "second:answered"}));
}

TEST(InputRoundTrips, APageThatEndsAnswersEveryWaitingOneGoneAndNoneComesBack) {
  Recorded r;
  r.send("late", kStart);
  r.trips.expire(kStart + kBound);
  r.send("close", kStart + kBound);
  r.send("quit", kStart + kBound);
  r.trips.page_gone();
  EXPECT_EQ(r.answers, (std::vector<std::string>{"late:stuck", "close:gone", "quit:gone"}));
  EXPECT_FALSE(r.trips.stuck());

  r.send("after", kStart + kBound * 2);
  r.trips.came_back(kStart + kBound * 2);
  EXPECT_EQ(r.answers.back(), "after:answered");
}

// A stuck page's window may be closed from its answer, which sends a round trip of its own.
TEST(InputRoundTrips, AnAnswerMaySendTheNextRoundTrip) {
  InputRoundTrips trips{kBound, kLimit};
  std::vector<std::string> answers;
  trips.sent(
      [&](PageAnswer answer) {
        answers.push_back("quit:" + name(answer));
        trips.sent([&](PageAnswer again) { answers.push_back("close:" + name(again)); },
                   kStart + kBound);
      },
      kStart);
  trips.expire(kStart + kBound);
  EXPECT_EQ(trips.next_due(), kStart + kBound * 2);
  trips.expire(kStart + kBound * 2);
  EXPECT_EQ(answers, (std::vector<std::string>{"quit:stuck", "close:stuck"}));
}

}  // namespace
}  // namespace pellory::shell
