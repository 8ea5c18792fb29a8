#pragma once

#include <filesystem>

#include "lib/result.hpp"

namespace pellory::agent {

// The agent socket's file name inside this user's private runtime folder.
inline constexpr const char* kSocketName = "pellory-agent.sock";

// Where the application listens and the relay connects: the private runtime folder (created
// with mode 0700 when it is ours to make), so both ends meet and no other user can reach it.
Result<std::filesystem::path> socket_path();

}  // namespace pellory::agent
