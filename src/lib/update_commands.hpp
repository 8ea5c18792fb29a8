#pragma once

// The page's update commands: `update_status` from any window, `update_check` and
// `update_install` from `main` only, the last two off the main thread.

#include <functional>

#include "lib/updates.hpp"
#include "shell/registry.hpp"

namespace pellory::update {

struct CommandDeps {
  Updates& updates;
  std::function<void(std::function<void()>)> run_blocking;  // network and disk work
  std::function<void()> restart;  // on the main thread, once an update is installed
};

shell::NamedHandlers update_commands(const CommandDeps& deps);

}  // namespace pellory::update
