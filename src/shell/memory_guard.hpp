#pragma once

// The host's own guard over the windows' ceiling. WebKit's check of a web process runs on that
// process's main thread, so a page that grows without ever yielding it (a loop, one long script)
// passes the ceiling unchecked for as long as it runs. The host's main loop reads, every
// kWindowGuardInterval, the memory of each window's web process from the kernel, and ends one
// past the ceiling whatever its page is doing; the window then loads its page again as after
// WebKit's own end for memory (page_revival.hpp).

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/linux/child_processes.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::shell {

// Reading a process's memory costs the host a few tens of microseconds and the page nothing, so
// the guard may look often: a page that grows a gigabyte a second is ended within a gigabyte or
// two of the ceiling, which the other half of the machine's memory has room for.
inline constexpr std::chrono::seconds kWindowGuardInterval{1};

// The memory past which a window's web process is ended: the limit's kill fraction of its
// megabytes, as WebKit counts them.
std::uint64_t ceiling_bytes(const MemoryLimit& limit);

enum class GuardVerdict {
  kKeep,    // within the ceiling (at it included, as WebKit's own check keeps it)
  kEnd,     // past it: the window's web process is ended
  kForget,  // the process known is gone, or its id belongs to another now: nothing is ended
};

// What becomes of the window's web process `known`, given what the kernel says of its id now
// (nothing once it has gone).
GuardVerdict guard_verdict(const platform::ProcessIdentity& known,
                           const std::optional<platform::ProcessMemory>& now,
                           std::uint64_t ceiling);

}  // namespace pellory::shell
