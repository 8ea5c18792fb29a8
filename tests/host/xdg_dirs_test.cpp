/*
 * Tests choosing a base folder from an XDG variable, or from a fallback name under the home
 * folder. Both inputs are passed in as optionals, so the cases need no change to the real
 * environment.
 */
#include "platform/linux/xdg_dirs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellory::platform {
namespace {

TEST(XdgBaseDir, TakesAnAbsoluteVariableElseTheFallbackUnderHome) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // nothing: an error
  };
  // A relative or empty variable counts as unset. Home matters just when the variable is unusable:
  // "/xdg/cache" works without a home, while a relative home with no variable is an error.
  const std::vector<Case> cases{
      {"variable set", "/xdg/cache", "/home/u", "/xdg/cache"},
      {"variable unset", std::nullopt, "/home/u", "/home/u/.cache"},
      {"relative variable ignored", "cache", "/home/u", "/home/u/.cache"},
      {"empty variable ignored", "", "/home/u", "/home/u/.cache"},
      {"no home", std::nullopt, std::nullopt, std::nullopt},
      {"relative home", std::nullopt, "home/u", std::nullopt},
      {"variable without home", "/xdg/cache", std::nullopt, "/xdg/cache"},
  };
  for (const auto& c : cases) {
    const auto dir = xdg_base_dir(c.variable, c.home, ".cache");
    // Stops at a mismatch, so *c.expected below is read just when it holds a value.
    ASSERT_EQ(dir.ok(), c.expected.has_value()) << c.name;
    if (dir) {
      EXPECT_EQ(dir.value(), *c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace pellory::platform
