#pragma once

// The GTK, WebKit and GIO side of the shell's plug-ins: the asset scheme on the application's web
// context, the opener, the folder picker and message dialogs, and the tray's page commands.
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

// How the loopback media server keeps a client from holding what others need. Any program of
// any user may connect to it; only the media engine knows the addresses of the recordings.
struct MediaServerLimits {
  // Answers streaming at once. The web view's network process keeps a few per recording; an
  // answer beyond waits, paused, until one of them ends.
  std::size_t max_connections = 32;
  // A connection on which nothing moves for this long, neither a piece of a request nor of an
  // answer, is closed: a reader that stopped reading.
  guint idle_seconds = 60;
  // A connection must have asked for a shelved recording this soon after it was accepted, or
  // it is closed: the media engine asks at once, and a program that connects and stays silent,
  // or sends its request a byte at a time, holds nothing for long.
  guint request_seconds = 5;
  // Connections that have not yet asked for a recording: for each one beyond, the oldest is
  // closed, so that a flood of them holds a bounded number of descriptors and never keeps the
  // media engine's connection from being accepted.
  std::size_t max_unnamed = 128;
};

// Recordings for the web view's media engine, over HTTP on 127.0.0.1 (see MediaShelf):
//   media.serve   {path} -> {url}   a fresh address of the file, inside `scope` only
//   media.release {url} -> null     the address stops answering
// Main thread only; `scope` must outlive the commands.
// `page_origin`: the app's own pages, which may read what the server answers.
NamedHandlers media_commands(const shell::plugins::ReadScope& scope,
                             std::string_view page_origin = {});
shell::plugins::PluginCommands media_calls(const shell::plugins::ReadScope& scope,
                                           MediaServerLimits limits = {},
                                           std::string_view page_origin = {});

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
};

// The host event a tray menu choice sends: {"trayId": …, "itemId": …}.
inline constexpr std::string_view kTrayMenuEvent = "tray-menu";

// The id the page gives its menu's Quit. A Quit that the window that made the tray cannot hear
// (its page ended and is not back yet) ends the application from here, as it would have asked.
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
