/*
 * Checks how select_mode reads an argument list: the relay mode is expected when some argument
 * equals "--mcp" exactly, at whatever position, and the application mode otherwise. The last row
 * puts the switch at index 0, so the program path is compared like the other arguments.
 */
#include "lib/mode.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace pellory {
namespace {

struct ModeCase {
  const char* name;
  std::vector<std::string_view> args;
  Mode expected;
};

TEST(SelectMode, RelaySwitchMatchesOnlyAWholeExactArgument) {
  const std::vector<ModeCase> cases{
      {"no arguments", {"pellory"}, Mode::kApplication},
      {"switch alone", {"pellory", "--mcp"}, Mode::kAgentRelay},
      {"switch after others", {"pellory", "--verbose", "x", "--mcp"}, Mode::kAgentRelay},
      {"switch before others", {"pellory", "--mcp", "--other"}, Mode::kAgentRelay},
      {"with a value", {"pellory", "--mcp=1"}, Mode::kApplication},
      {"other case", {"pellory", "--MCP"}, Mode::kApplication},
      {"inside another argument", {"pellory", "x--mcp"}, Mode::kApplication},
      {"with trailing space", {"pellory", "--mcp "}, Mode::kApplication},
      {"single dash", {"pellory", "-mcp"}, Mode::kApplication},
      {"as the program path", {"--mcp"}, Mode::kAgentRelay},
  };
  for (const auto& c : cases) {
    // EXPECT lets the later rows run after a mismatch, and the streamed name tells which row
    // failed.
    EXPECT_EQ(select_mode(c.args), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pellory
