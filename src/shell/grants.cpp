/*
 * Grants a command to a window when the command is listed and one of its permission sets has a
 * label pattern that matches the window's whole label.
 */
#include "shell/grants.hpp"

#include <algorithm>

#include "config/grants.hpp"

namespace pellory::shell {

// Iterative matching with one backtrack point: linear enough for labels and addresses, and
// no recursion that a long text could deepen.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more character and the rest is retried: for "a*c" on "abcc" it
      // takes "b", then "bc".
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars may stand for nothing, so "a*" accepts "a".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool is_granted(std::string_view command, std::string_view window_label) {
  const auto grants = config::command_grants();
  const auto grant = std::find_if(grants.begin(), grants.end(),
                                  [&](const auto& entry) { return entry.command == command; });
  if (grant == grants.end()) return false;
  return std::any_of(
      config::kPermissionSets.begin(), config::kPermissionSets.end(), [&](const auto& set) {
        // Sets are bit flags, so a command may belong to several; both tests must hold for the
        // same set.
        return (grant->sets & set.set) != 0 && wildcard_match(set.label_pattern, window_label);
      });
}

}  // namespace pellory::shell
