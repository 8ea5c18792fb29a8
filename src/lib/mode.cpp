/*
 * Picks the relay when any argument equals the switch exactly, otherwise the application, even
 * without arguments.
 */
#include "lib/mode.hpp"

#include <algorithm>

namespace pellory {

Mode select_mode(std::span<const std::string_view> args) {
  const bool relay =
      std::ranges::any_of(args, [](std::string_view arg) { return arg == kRelaySwitch; });
  return relay ? Mode::kAgentRelay : Mode::kApplication;
}

}  // namespace pellory
