#include "shell/memory_guard.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace pellory::shell {
namespace {

using platform::ProcessIdentity;
using platform::ProcessMemory;

TEST(MemoryGuard, EndsOnlyTheKnownProcessPastTheCeilingAndForgetsOneThatIsNoLongerIt) {
  constexpr std::uint64_t kCeiling = 400ull << 20;
  const ProcessIdentity known{4242, 9000};
  struct Case {
    const char* what;
    std::optional<ProcessMemory> now;
    GuardVerdict verdict;
  };
  const Case cases[] = {
      {"well within", ProcessMemory{9000, 60ull << 20}, GuardVerdict::kKeep},
      {"at the ceiling", ProcessMemory{9000, kCeiling}, GuardVerdict::kKeep},
      {"a byte past it", ProcessMemory{9000, kCeiling + 1}, GuardVerdict::kEnd},
      {"far past it", ProcessMemory{9000, 14ull << 30}, GuardVerdict::kEnd},
      {"gone", std::nullopt, GuardVerdict::kForget},
      {"its id given to a later process past the ceiling", ProcessMemory{9500, kCeiling * 2},
       GuardVerdict::kForget},
      {"its id given to a later process within it", ProcessMemory{9500, 1}, GuardVerdict::kForget},
  };
  for (const auto& [what, now, verdict] : cases) {
    EXPECT_EQ(guard_verdict(known, now, kCeiling), verdict) << what;
  }
}

TEST(MemoryGuard, TheCeilingIsTheLimitsKillFractionOfItsMegabytes) {
  MemoryLimit limit = *window_memory_limit(24ull << 30, std::nullopt);
  EXPECT_EQ(ceiling_bytes(limit), 12288ull << 20) << "half of 24 GB, as WebKit is told it";
  limit.kill = 0.5;
  EXPECT_EQ(ceiling_bytes(limit), 6144ull << 20);
  EXPECT_EQ(ceiling_bytes(*window_memory_limit(24ull << 30, 400)), 400ull << 20)
      << "a test's lowered ceiling";
}

}  // namespace
}  // namespace pellory::shell
