#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace pellory::config {

// Package identity and information.
inline constexpr std::string_view kProductName = "Pellory";
inline constexpr std::string_view kMainExecutableName = "Pellory";
inline constexpr std::string_view kVersion = "0.4.3";
inline constexpr std::string_view kInternalName = "hollowmere";
inline constexpr std::string_view kDescription =
    "A local desktop canvas where the space a goal takes up is the time it will take.";

struct SemanticVersion {
  int major;
  int minor;
  int patch;
};
inline constexpr SemanticVersion kVersionParsed{0, 4, 3};

// The reverse-domain identifier chosen at build time; it names the per-user folders.
std::string_view identifier();

// The app-local protocol that serves the embedded front end.
inline constexpr std::string_view kAppScheme = "pellory";
inline constexpr std::string_view kAppOrigin = "pellory://localhost";

// The one declared window, created when the event loop is ready.
inline constexpr shell::WindowConfig kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "Pellory",
    .width = 1280,
    .height = 800,
    .min_width = 720,
    .min_height = 480,
    .resizable = true,
    .decorations = true,
    .overlay_title_bar = true,
    .visible = true,
    .focus = true,
};
inline constexpr std::array kDeclaredWindows{kMainWindow};

// Icons the packaging tools take, in their order.
inline constexpr std::array<std::string_view, 5> kBundleIcons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

// The update description's path on the maker's web service; the updater fills the markers.
inline constexpr std::string_view kUpdatePath =
    "/v1/update/{{target}}/{{arch}}/{{current_version}}";

// The updater's settings; both come from the build, and are absent when it configures none.
std::optional<std::string> update_endpoint();
std::optional<std::string> update_public_key();

// Builds the endpoint from a host name; no host means no updates.
std::optional<std::string> update_endpoint_for(std::string_view host);

// The shell's identity as the backend needs it.
shell::ShellIdentity shell_identity();

}  // namespace pellory::config
