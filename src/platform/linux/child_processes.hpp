#pragma once

// This process's children, and what one of them holds: WebKit starts each web process as a child
// of the application, at the moment a view loads its first page, and tells nobody its id.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace pellory::platform {

// The kernel's name of WebKit's web processes (15 characters at most).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

// A process for good: its id with the moment it started (in clock ticks since the machine
// booted). An id is given again once its process has gone; a later process under it has started
// later.
struct ProcessIdentity {
  int pid = 0;
  std::uint64_t started = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

// What a process holds of its own, with its start read from the same entry of /proc.
struct ProcessMemory {
  std::uint64_t started = 0;
  // Its anonymous memory, resident or swapped out: what it allocated, not the files and
  // libraries it maps, which other processes share.
  std::uint64_t own_bytes = 0;
};

// The ids of this process's living children whose command name (the kernel's, at most 15
// characters) starts with `name_prefix`.
std::set<int> own_children(std::string_view name_prefix);

// The one living child named with the prefix that is not among `before` (ids taken by
// own_children earlier), with its start; nothing when none appeared or several did.
std::optional<ProcessIdentity> one_new_child(std::string_view name_prefix,
                                             const std::set<int>& before);

// A process's resident memory in bytes; nothing when it has gone.
std::optional<std::uint64_t> resident_bytes(int pid);

// A process's own memory and its start; nothing when it has gone (or is a zombie, which holds
// none). Both are read through one handle on its entry, so that they are of the same process
// even when its id is given to another meanwhile.
std::optional<ProcessMemory> process_memory(int pid);

}  // namespace pellory::platform
