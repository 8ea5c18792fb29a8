#pragma once

#include <span>
#include <string_view>

namespace pellory {

// What the one executable becomes for this run.
enum class Mode { kApplication, kAgentRelay };

// The switch that makes the executable the agent relay; matched as a whole argument only.
inline constexpr std::string_view kRelaySwitch = "--mcp";

// Chooses the mode from the whole argument list (the program's own path included).
Mode select_mode(std::span<const std::string_view> args);

}  // namespace pellory
