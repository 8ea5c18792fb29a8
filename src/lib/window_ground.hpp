#pragma once

// The ground colour of the last theme the main page showed, kept as an app-local record that
// the page writes when its theme changes. The host reads it before the window opens and paints
// the window in it, so that the window shows the theme's ground, not the toolkit's white,
// until the page's first frame.

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_local.hpp"

namespace pellory {

inline constexpr std::string_view kWindowGroundFile = "window-ground.json";

// Whether the text is a colour of the form the themes use, "#rrggbb": the only form that may
// reach the toolkit's colour parser and a window's style.
bool is_ground_colour(std::string_view text);

// The colour of a record's text, {"ground": "#rrggbb"}; nothing for any other text.
std::optional<std::string> parse_window_ground(std::string_view text);

// The recorded ground, or nothing when there is none or it cannot be read: the window then
// starts in the toolkit's own colour, as before any theme was recorded.
std::optional<std::string> read_window_ground(const StandardFolders& folders);

}  // namespace pellory
