#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::assets {
class AssetTable;
}

namespace pellory::shell {

// A window the configuration declares; sizes are logical pixels.
struct WindowConfig {
  std::string_view label;
  std::string_view page;  // a path of the app-local origin, without the leading "/"
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool overlay_title_bar = false;  // the page draws the title bar and the window's buttons
  bool visible = true;
  bool focus = true;
};

// The shell's own identity: what it names folders after and how it serves the front end.
struct ShellIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // reverse-domain; names the per-user data and cache folders
  std::string_view app_scheme;  // the app-local protocol, served from the embedded files
  std::string_view app_origin;  // the scheme with its host, e.g. "scheme://localhost"
};

// Everything the shell needs to build the application; immutable and alive for the whole run.
struct Context {
  ShellIdentity identity;
  std::span<const WindowConfig> windows;  // created when the event loop is ready
  const assets::AssetTable* assets = nullptr;
  std::span<const std::uint8_t> window_icon_png;  // the default icon of every window
  // "#rrggbb": the declared windows show it until their page's first frame; empty, the
  // toolkit's own colour.
  std::string first_ground;
};

}  // namespace pellory::shell
