#pragma once

// The memory WebKit gives each measuring process before it ends it (see shell/memory_limits.hpp
// for what the fractions do).

#include <cstdint>
#include <optional>

#include "shell/memory_limits.hpp"

namespace pellory::measuring {

// The memory WebKit gives each measuring process: a document of the largest size measured, its
// copy in the renderer's worker and what the renderer builds of it fit with room (measured: a
// process measuring a 241 MB PDF of pictures peaked at 682 MB of its own, one measuring a
// 300-page book of text at about 300 MB resident), and no more than a share of the machine,
// since two measure at once beside the user's windows.
inline constexpr std::uint64_t kMeasuringMemoryMb = 2048;
inline constexpr double kMeasuringShareOfMachine = 0.25;
// A measuring page does no drawing a user waits for: it may release what it can spare early.
inline constexpr double kMeasuringConservative = 0.5;
inline constexpr double kMeasuringStrict = 0.75;
inline constexpr double kMeasuringKill = 1.0;
// The renderer's worker can grow by a gigabyte a second: checked twice a second, a file is
// ended within half a gigabyte of its bound. (WebKit checks on the process's main thread: a
// page whose main thread is kept busy is ended by the host's time bounds instead.)
inline constexpr double kMeasuringPollSeconds = 0.5;
// A test run may lower the measuring processes' limit to this many megabytes (test_setting).
inline constexpr const char* kMeasuringMemoryVariable = "PELLORY_TEST_MEASURING_MEMORY_MB";

// The limit of each measuring process on a machine of `machine_bytes`, lowered to `test_mb`
// when a test asks.
shell::MemoryLimit measuring_memory_limit(std::optional<std::uint64_t> machine_bytes,
                                          std::optional<std::uint64_t> test_mb);

}  // namespace pellory::measuring
