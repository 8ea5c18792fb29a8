/*
 * Works out a measuring process's limit in megabytes: the fixed bound, which the machine's share
 * and a test's setting can only lower.
 */
#include "measuring/measuring_memory.hpp"

#include <algorithm>

namespace pellory::measuring {

namespace {

constexpr std::uint64_t kBytesPerMb = 1024 * 1024;

}  // namespace

shell::MemoryLimit measuring_memory_limit(std::optional<std::uint64_t> machine_bytes,
                                          std::optional<std::uint64_t> test_mb) {
  std::uint64_t limit_mb = kMeasuringMemoryMb;
  if (machine_bytes) {
    const auto share = static_cast<std::uint64_t>(
        static_cast<double>(*machine_bytes / kBytesPerMb) * kMeasuringShareOfMachine);
    // A 4096 MB machine gives 1024; a share that truncates to 0 becomes 1.
    limit_mb = std::min(limit_mb, std::max<std::uint64_t>(share, 1));
  }
  if (test_mb) limit_mb = std::min(limit_mb, *test_mb);
  return shell::MemoryLimit{limit_mb, kMeasuringConservative, kMeasuringStrict, kMeasuringKill,
                            kMeasuringPollSeconds};
}

}  // namespace pellory::measuring
