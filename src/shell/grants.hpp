#pragma once

// Deciding a plug-in call against the window grants: deny by default.

#include <string_view>

namespace pellory::shell {

// True when `text` matches `pattern` as a whole, `*` (and `**`) standing for any run of
// characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

// True when a permission set whose label pattern matches `window_label` holds `command`.
bool is_granted(std::string_view command, std::string_view window_label);

}  // namespace pellory::shell
