#pragma once

// The page's update commands: `update_status` from any window, `update_check` and
// `update_install` from `main` only, the last two on the network pool.

#include <functional>

#include "program/updates.hpp"
#include "shell/registry.hpp"
#include "shell/work_pools.hpp"

namespace pellory::update {

struct CommandDeps {
  Updates& updates;
  shell::WorkPools& pools;        // checks and installs wait on the update service
  std::function<void()> restart;  // on the main thread, once an update is installed
};

shell::NamedHandlers update_commands(const CommandDeps& deps);

}  // namespace pellory::update
