/*
 * Checks the window permissions with tables of cases: is_granted, which decides whether a window
 * label may use a command, and wildcard_match, which compares a text with a pattern holding stars.
 * The test between them walks config::command_grants() itself, so a bad row is caught even when no
 * case names its command. Expectations inside the loops stream their inputs, so a failure tells
 * which row broke.
 */
#include "config/grants.hpp"

#include <gtest/gtest.h>

#include <set>

#include "shell/grants.hpp"

namespace pellory::shell {
namespace {

// The row puts the label first, while is_granted takes the command first. Both are text, so a swap
// would still compile.
struct GrantCase {
  const char* label;
  const char* command;
  bool allowed;
};

TEST(Grants, DecideEachWindowKindAndCommand) {
  // Near misses pin both ends of a label: "xcard-1" and "mainx" are refused event.emit, while
  // "card-" with nothing after the dash is granted it.
  const GrantCase cases[] = {
      {"main", "window.set_theme", true},
      {"card-abc", "window.set_theme", false},
      {"pad-focus", "window.set_theme", false},
      {"main", "webview.create_webview_window", true},
      {"card-1", "webview.create_webview_window", false},
      {"pad-focus", "window.show", true},
      {"card-1", "window.show", true},
      {"pad-focus", "window.set_size", true},
      {"card-1", "window.set_size", false},
      {"main", "window.set_size", false},
      {"card-1", "window.set_always_on_top", true},
      {"main", "window.set_always_on_top", false},
      {"card-abc", "window.close", true},
      {"card-abc", "window.start_dragging", true},
      {"main", "window.toggle_maximize", true},
      {"card-1", "window.toggle_maximize", false},
      {"pad-focus", "window.toggle_maximize", false},
      {"card-1", "window.is_maximized", true},
      {"card-abc", "fs.read_text_file", true},
      {"main", "http.fetch", true},
      {"card-1", "http.fetch", false},
      {"main", "opener.open_url", true},
      {"pad-focus", "opener.open_url", false},
      {"capture-3", "fs.read_text_file", false},
      {"capture-3", "event.emit", false},
      {"xcard-1", "event.emit", false},
      {"xpad-1", "event.emit", false},
      {"mainx", "event.emit", false},
      {"card-", "event.emit", true},
      {"main", "fs.write_text_file", false},
      {"main", "dialog.open", false},
      {"main", "updater.check", false},
      {"main", "no.such_command", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.command, c.label), c.allowed) << c.label << " " << c.command;
  }
}

TEST(Grants, TableHoldsEachCommandOnceAndNoWrites) {
  std::set<std::string_view> seen;
  for (const auto& grant : config::command_grants()) {
    // insert gives false in second when the command is already in the set, which is how a repeated
    // row shows.
    EXPECT_TRUE(seen.insert(grant.command).second) << grant.command;
    EXPECT_NE(grant.sets, 0) << grant.command;
    // Testing the prefix covers write commands that the cases above do not name.
    EXPECT_FALSE(grant.command.starts_with("fs.write")) << grant.command;
    EXPECT_FALSE(grant.command.starts_with("dialog.")) << grant.command;
  }
}

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Grants, WildcardsMatchTheWholeText) {
  // In "a*b*c" against "aXbYc" the stars take X and Y; "aXbY" fails because nothing is left for
  // the final c.
  const MatchCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"card-*", "card-", true},
      {"card-*", "card-x-y", true},
      {"card-*", "xcard-1", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"https://*", "https://", true},
      {"https://*", "http://x", false},
      {"mailto:*", "mailto:", true},
      {"mailto:*", "xmailto:a", false},
      {"http://*", "http://a/b/c", true},
      {"https://**", "https://a", true},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace pellory::shell
