#pragma once

// The shell's own plug-in commands: "window.*" and "webview.*" (window operations) and
// "event.*" (the window-to-window event bus). Each runs on the main thread and answers at once.
//
// Window operations act on the window named by the argument `label`, the calling window when
// absent. Only `main` may act on another window: a card or pad window changes only itself.

#include <string_view>

#include "lib/result.hpp"
#include "shell/registry.hpp"
#include "shell/shell.hpp"

namespace pellory::shell {

inline constexpr std::string_view kOnlyItselfText = "a window may only change itself";
inline constexpr std::string_view kNoSuchWindowText = "no window labelled ";

NamedHandlers window_commands();
NamedHandlers event_commands();

// The options of "webview.create_webview_window" from its argument object (camel-case keys),
// checked by the shared argument reader; `command` names the call in its error texts.
Result<WindowOptions> window_options_from_json(std::string_view command,
                                               const nlohmann::json& options);
// The declaration of that argument object and its fields, from the command table.
const ArgSpec& window_options_spec();

// A label pages may give a new window: letters, digits, "-", "_", ":" and "/", not one the
// host reserves for itself ("main", "capture-…").
bool is_page_window_label(std::string_view label);
// Limits what a page can make the host allocate for a label.
inline constexpr std::size_t kWindowLabelMaxBytes = 128;

// Sends an event to every window that listens to it.
void emit_to_listeners(Application& app, const EventMessage& message);

}  // namespace pellory::shell
