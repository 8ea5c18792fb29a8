#include "config/grants.hpp"

namespace pellory::config {

namespace {

constexpr std::uint8_t kAll = kAllWindowSets;
constexpr std::uint8_t kMain = kMainWindowSet;

constexpr CommandGrant kGrants[] = {
    // event
    {"event.emit", kAll},
    {"event.emit_to", kAll},
    {"event.listen", kAll},
    {"event.unlisten", kAll},
    // file system: reads only
    {"fs.exists", kAll},
    {"fs.read_dir", kAll},
    {"fs.read_folder_texts", kAll},
    {"fs.read_file", kAll},
    {"fs.read_text_file", kAll},
    {"fs.read_text_head", kAll},
    {"fs.read_text_files", kAll},
    {"fs.stat", kAll},
    {"fs.take_reads_ahead", kAll},
    // HTTP, each under the HTTP scope
    {"http.fetch", kMain},
    {"http.fetch_cancel", kMain},
    // media: recordings served to the media engine from the readable folders
    {"media.release", kAll},
    {"media.serve", kAll},
    // opener, under the opener scope
    {"opener.open_url", kMain},
    {"opener.reveal_item_in_dir", kMain},
    // tray
    {"tray.new", kAll},
    {"tray.remove_by_id", kAll},
    {"tray.set_menu", kAll},
    {"tray.set_title", kAll},
    {"tray.set_tooltip", kAll},
    {"tray.set_visible", kAll},
    // web view
    {"webview.create_webview_window", kMain},
    // window: the read-only set
    {"window.get_all_windows", kAll},
    {"window.inner_size", kAll},
    {"window.is_focused", kAll},
    {"window.is_maximized", kAll},
    {"window.is_minimized", kAll},
    {"window.is_visible", kAll},
    {"window.outer_position", kAll},
    {"window.outer_size", kAll},
    {"window.scale_factor", kAll},
    {"window.title", kAll},
    // window: what every window may do to itself
    {"window.close", kAll},
    {"window.destroy", kAll},
    {"window.set_focus", kAll},
    // A card's or the Focus pad's window opens hidden and shows once its page has laid it out.
    {"window.show", kAll},
    {"window.start_dragging", kAll},
    {"window.set_close_button", kAll},
    // A page working through a paste tells its own window, so that a quit waits for it.
    {"window.set_busy", kAll},
    // window: the main window's own
    {"window.hide", kMain},
    {"window.minimize", kMain},
    {"window.unminimize", kMain},
    {"window.toggle_maximize", kMain},
    {"window.set_theme", kMain},
    {"window.set_always_on_top", kCardWindowsSet | kPadWindowsSet},
    {"window.set_size", kPadWindowsSet},
};

}  // namespace

std::span<const CommandGrant> command_grants() {
  return kGrants;
}

}  // namespace pellory::config
