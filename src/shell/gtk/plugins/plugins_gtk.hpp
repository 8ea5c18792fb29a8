#pragma once

// The GTK, WebKit and GIO side of the shell's plug-ins: the asset scheme on the application's web
// context, the media server (media_server.hpp), the opener, the folder picker and message
// dialogs, and the tray's page commands.
// Everything here is created and used on the main thread unless a comment says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/commands.hpp"
#include "shell/dialogs.hpp"
#include "shell/gtk/plugins/media_server.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::gtk::plugins {

namespace fs = std::filesystem;

// The toplevel of the window with this label, or null when there is none. Main thread only.
using WindowLookup = std::function<GtkWindow*(std::string_view label)>;

// Serves "asset://localhost/<path>" from the folders of `scope` to the pages of `context`,
// registered secure and CORS-enabled; answers may be fetched by `page_origin` (the app-local
// origin). Files are read off the main thread. `scope` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const shell::plugins::ReadScope& scope,
                           std::string page_origin);

// GIO's default handlers, asked asynchronously; reveal goes through the file manager's D-Bus
// interface (org.freedesktop.FileManager1.ShowItems) and falls back to opening the parent
// folder. Main thread only; answers arrive on the main thread.
std::unique_ptr<shell::plugins::SystemOpener> create_opener();

// GTK's folder chooser, parented to the calling window; it answers from the dialog's response.
// `pick_folder` may be called from any thread; the dialog and the answer are on the main thread.
std::unique_ptr<FolderPicker> create_folder_picker(WindowLookup windows);

// GTK message dialogs parented to the window `main` when it exists; callable from any thread.
std::unique_ptr<MessageDialogs> create_dialogs(WindowLookup windows);

// Sends a host event to the page of one window; false when that page does not hear it (it has
// ended, or does not listen yet).
using EmitTo =
    std::function<bool(std::string_view label, std::string_view event, nlohmann::json payload)>;

struct TrayDeps {
  EmitTo emit_to;                          // menu choices go to the window that made the tray
  std::span<const std::uint8_t> icon_png;  // the default window icon (may be empty)
  std::filesystem::path icon_folder;       // a private folder where the icon file is written
  std::function<void()> quit;              // ends the application (see kTrayQuitItem)
  // Ends the application unless the page of the window with this label answers (see
  // kTrayQuitItem).
  std::function<void(std::string_view label)> quit_unless_answered;
};

// The host event a tray menu choice sends: {"trayId": …, "itemId": …}.
inline constexpr std::string_view kTrayMenuEvent = "tray-menu";

// The id the page gives its menu's Quit. A Quit that the window that made the tray cannot hear
// (its page ended and is not back yet) ends the application from here, as it would have asked;
// so does one its page heard but does not answer (it is stuck).
inline constexpr std::string_view kTrayQuitItem = "quit";

//   tray.new         {id, title?, menu?: [{id, text}]} -> id
//   tray.set_menu    {id, menu: [{id, text}]} -> null
//   tray.set_title   {id, title} -> null     tray.set_tooltip {id, tooltip} -> null
//   tray.set_visible {id, visible} -> null   tray.remove_by_id {id} -> null
// The indicator shows a menu only: it receives no clicks.
NamedHandlers tray_commands(TrayDeps deps);

// The same commands as plain calls (the tray needs nothing of the application).
shell::plugins::PluginCommands tray_calls(TrayDeps deps);

}  // namespace pellory::shell::gtk::plugins
