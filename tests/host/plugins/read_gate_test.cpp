#include "shell/plugins/read_gate.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace pellory::shell::plugins {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr ReadGateLimits kLimits{64 * kKiB, 16 * kKiB};
constexpr std::uint64_t kPiece = 8 * kKiB;

// Admits and hands over whole pieces until the gate refuses one; the pieces that went.
int read_until_refused(ReadGate& gate) {
  int pieces = 0;
  while (gate.admit(kPiece)) {
    gate.handed(kPiece, kPiece);
    ++pieces;
  }
  return pieces;
}

TEST(ReadGate, ReadsGoUntilTheBudgetIsOnItsWayAndOnAsMarksSayItArrived) {
  ReadGate gate(kLimits);
  EXPECT_EQ(read_until_refused(gate), 8);  // 64 KiB on their way
  const auto mark = gate.mark_due(true);
  ASSERT_EQ(mark, 64 * kKiB);
  EXPECT_FALSE(gate.admit(kPiece)) << "nothing is known to have arrived yet";
  gate.arrived(*mark);
  EXPECT_EQ(gate.on_their_way(), 0u);
  EXPECT_EQ(read_until_refused(gate), 8);
}

TEST(ReadGate, BytesBeingReadCountUntilTheirReadHandsWhatItGot) {
  ReadGate gate(kLimits);
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(gate.admit(kPiece));
  EXPECT_FALSE(gate.admit(kPiece)) << "eight reads still running hold the budget";
  // The first read got less than it was admitted for (the end of its file); the rest of its
  // room is free again, and what it handed is on its way.
  gate.handed(kPiece, 1000);
  EXPECT_EQ(gate.on_their_way(), 7 * kPiece + 1000);
  EXPECT_TRUE(gate.admit(kPiece));
}

TEST(ReadGate, MarksGoOneAtATimeEverySoManyBytesOrAtOnceWhenReadsWait) {
  ReadGate gate(kLimits);
  EXPECT_EQ(gate.mark_due(true), std::nullopt) << "nothing handed, nothing to mark";
  gate.admit(kPiece);
  gate.handed(kPiece, kPiece);
  EXPECT_EQ(gate.mark_due(false), std::nullopt) << "8 KiB is less than a mark's worth";
  gate.admit(kPiece);
  gate.handed(kPiece, kPiece);
  const auto first = gate.mark_due(false);
  EXPECT_EQ(first, 16 * kKiB);
  for (int i = 0; i < 4; ++i) {
    gate.admit(kPiece);
    gate.handed(kPiece, kPiece);
  }
  EXPECT_EQ(gate.mark_due(true), std::nullopt) << "one mark is out already";
  gate.arrived(*first);
  EXPECT_EQ(gate.on_their_way(), 4 * kPiece);
  EXPECT_EQ(gate.mark_due(true), 48 * kKiB) << "reads wait: any bytes handed are worth a mark";
}

TEST(ReadGate, AMarkWhoseAnswerIsOverdueIsSentAgainAndAnyAnswerCounts) {
  ReadGate gate(kLimits);
  EXPECT_EQ(read_until_refused(gate), 8);
  const auto lost = gate.mark_due(true);
  ASSERT_EQ(lost, 64 * kKiB);
  EXPECT_EQ(gate.mark_due(true, false), std::nullopt);
  // Its answer never comes (the page it went to is gone): sent again, the new mark's answer
  // opens the gate.
  const auto again = gate.mark_due(true, true);
  ASSERT_EQ(again, 64 * kKiB);
  gate.arrived(*again);
  EXPECT_EQ(read_until_refused(gate), 8);
  // The lost answer turning up late changes nothing.
  gate.arrived(*lost);
  EXPECT_EQ(gate.on_their_way(), 64 * kKiB);
  EXPECT_EQ(gate.mark_due(true), 128 * kKiB);
}

}  // namespace
}  // namespace pellory::shell::plugins
