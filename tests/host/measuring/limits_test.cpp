// The memory WebKit gives the user's windows and the measuring processes, by the machine's
// memory and what a test run asks.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "measuring/measuring_memory.hpp"
#include "shell/memory_limits.hpp"

namespace pellory {
namespace {

// Unsigned and 64 bits wide from its first factor, so 24 times it does not overflow.
constexpr std::uint64_t kGb = 1024ULL * 1024 * 1024;

// Windows get half the machine and measuring a quarter, up to its bound: 8 GB gives 4096 and 2048
// MB. With 2 GB and a test setting of 4096, the shares of 1024 and 512 stand. With neither known,
// the windows get no limit at all.
TEST(MemoryLimits, TheWindowsTakeHalfTheMachineAndTheMeasuringAShareUpToItsBound) {
  const struct {
    std::optional<std::uint64_t> machine;
    std::optional<std::uint64_t> test_mb;
    std::optional<std::uint64_t> windows_mb;
    std::uint64_t measuring_mb;
  } cases[] = {
      {24 * kGb, std::nullopt, 12 * 1024, measuring::kMeasuringMemoryMb},
      {8 * kGb, std::nullopt, 4 * 1024, 2048},
      {4 * kGb, std::nullopt, 2 * 1024, 1024},
      {24 * kGb, 300, 300, 300},   // a test lowers both
      {2 * kGb, 4096, 1024, 512},  // and never raises them
      {std::nullopt, std::nullopt, std::nullopt, measuring::kMeasuringMemoryMb},
      {std::nullopt, 300, 300, 300},
  };
  for (const auto& c : cases) {
    const auto windows = shell::window_memory_limit(c.machine, c.test_mb);
    ASSERT_EQ(windows.has_value(), c.windows_mb.has_value());
    if (windows) {
      EXPECT_EQ(windows->limit_mb, *c.windows_mb);
      // The thresholds must rise in this order, so that WebKit frees memory gently, then strictly,
      // before it kills the process.
      EXPECT_LT(windows->conservative, windows->strict);
      EXPECT_LT(windows->strict, windows->kill);
    }
    EXPECT_EQ(measuring::measuring_memory_limit(c.machine, c.test_mb).limit_mb, c.measuring_mb);
  }
}

// The whole text must be digits: a sign, a leading space or a unit makes it no setting. The last
// case is too big for 64 bits and must not wrap round to a small limit.
TEST(MemoryLimits, ATestSettingIsAPositiveWholeNumberOfMegabytes) {
  const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> cases[] = {
      {"300", 300},          {std::nullopt, std::nullopt},
      {"", std::nullopt},    {"0", std::nullopt},
      {"-5", std::nullopt},  {"12MB", std::nullopt},
      {" 12", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, mb] : cases) {
    EXPECT_EQ(shell::megabytes_setting(text), mb) << text.value_or("(none)");
  }
}

}  // namespace
}  // namespace pellory
