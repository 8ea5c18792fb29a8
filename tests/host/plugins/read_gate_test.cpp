#include "shell/plugins/read_gate.hpp"

#include <gtest/gtest.h>

namespace pellory::shell::plugins {
namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr ReadGateLimits kLimits{8 * kMiB, milliseconds(1000), milliseconds(20)};

class ReadGateAt : public ::testing::Test {
 protected:
  // Asks at `ms` milliseconds into the test, the process holding `mib` MiB.
  bool ask(int ms, std::uint64_t mib) { return gate.admit(start + milliseconds(ms), mib * kMiB); }

  ReadGate gate{kLimits};
  ReadGate::Clock::time_point start = ReadGate::Clock::now();
};

TEST_F(ReadGateAt, ReadsGoWhileMemoryStaysWithinTheBudgetOfWhereReadingBegan) {
  EXPECT_TRUE(ask(0, 100));
  EXPECT_TRUE(ask(1, 104));
  EXPECT_TRUE(ask(2, 108));
  EXPECT_FALSE(ask(3, 109));  // the queue WebKit keeps has grown past the budget
  EXPECT_FALSE(ask(10, 120));
  EXPECT_TRUE(ask(12, 106));  // and drained again
}

TEST_F(ReadGateAt, OverTheBudgetOnlyATrickleGoes) {
  EXPECT_TRUE(ask(0, 100));
  const std::pair<int, bool> asks[] = {{1, false},  {19, false}, {20, true},  {21, false},
                                       {39, false}, {40, true},  {45, false}, {61, true}};
  for (const auto& [ms, admitted] : asks)
    EXPECT_EQ(ask(ms, 150), admitted) << ms;
}

TEST_F(ReadGateAt, TheBudgetCountsFromTheLeastMemorySeenAndStartsAfreshAfterARest) {
  EXPECT_TRUE(ask(0, 100));
  EXPECT_TRUE(ask(1, 90));    // memory given back lowers the mark
  EXPECT_FALSE(ask(2, 100));  // 10 MiB above the least
  // No read asked for a second: memory grown meanwhile is the new mark.
  EXPECT_TRUE(ask(1002, 120));
  EXPECT_TRUE(ask(1003, 127));
  EXPECT_FALSE(ask(1004, 130));
}

TEST_F(ReadGateAt, ReadsGoUncheckedWhenMemoryCannotBeRead) {
  EXPECT_TRUE(ask(0, 100));
  for (int ms = 1; ms < 10; ++ms)
    EXPECT_TRUE(gate.admit(start + milliseconds(ms), std::nullopt));
}

}  // namespace
}  // namespace pellory::shell::plugins
