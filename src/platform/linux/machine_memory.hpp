#pragma once

// How much memory the machine has.

#include <cstdint>
#include <optional>

namespace pellory::platform {

// The machine's physical memory in bytes, as the system counts it; nothing when it cannot say.
std::optional<std::uint64_t> machine_memory_bytes();

}  // namespace pellory::platform
