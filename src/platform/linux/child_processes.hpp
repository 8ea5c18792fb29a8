#pragma once

// This process's children, and what one of them holds: WebKit starts each web process as a child
// of the application, at the moment a view loads its first page, and tells nobody its id.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace pellory::platform {

// The ids of this process's living children whose command name (the kernel's, at most 15
// characters) starts with `name_prefix`.
std::set<int> own_children(std::string_view name_prefix);

// A process's resident memory in bytes; nothing when it has gone.
std::optional<std::uint64_t> resident_bytes(int pid);

}  // namespace pellory::platform
