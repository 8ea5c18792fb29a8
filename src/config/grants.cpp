#include "config/grants.hpp"

namespace pellory::config {

namespace {

constexpr std::uint8_t kAll = kAllWindowSets;
constexpr std::uint8_t kMain = kMainWindowSet;

constexpr CommandGrant kGrants[] = {
    // app
    {"app.bundle_type", kAll},
    {"app.identifier", kAll},
    {"app.name", kAll},
    {"app.register_listener", kAll},
    {"app.remove_listener", kAll},
    {"app.supports_multiple_windows", kAll},
    {"app.version", kAll},
    {"app.shell_version", kAll},
    {"app.default_window_icon", kMain},
    // event
    {"event.emit", kAll},
    {"event.emit_to", kAll},
    {"event.listen", kAll},
    {"event.unlisten", kAll},
    // file system: reads only
    {"fs.exists", kAll},
    {"fs.fstat", kAll},
    {"fs.lstat", kAll},
    {"fs.open", kAll},
    {"fs.read", kAll},
    {"fs.read_dir", kAll},
    {"fs.read_folder_texts", kAll},
    {"fs.read_file", kAll},
    {"fs.read_text_file", kAll},
    {"fs.read_text_files", kAll},
    {"fs.read_text_file_lines", kAll},
    {"fs.read_text_file_lines_next", kAll},
    {"fs.seek", kAll},
    {"fs.stat", kAll},
    {"fs.watch", kAll},
    {"fs.unwatch", kAll},
    // HTTP, each under the HTTP scope
    {"http.fetch", kMain},
    {"http.fetch_send", kMain},
    {"http.fetch_read_body", kMain},
    {"http.fetch_cancel", kMain},
    {"http.fetch_cancel_body", kMain},
    // image
    {"image.from_bytes", kAll},
    {"image.from_path", kAll},
    {"image.new", kAll},
    {"image.rgba", kAll},
    {"image.size", kAll},
    // menu
    {"menu.append", kAll},
    {"menu.create_default", kAll},
    {"menu.get", kAll},
    {"menu.insert", kAll},
    {"menu.is_checked", kAll},
    {"menu.is_enabled", kAll},
    {"menu.items", kAll},
    {"menu.new", kAll},
    {"menu.popup", kAll},
    {"menu.prepend", kAll},
    {"menu.remove", kAll},
    {"menu.remove_at", kAll},
    {"menu.set_accelerator", kAll},
    {"menu.set_as_app_menu", kAll},
    {"menu.set_as_help_menu_for_nsapp", kAll},
    {"menu.set_as_window_menu", kAll},
    {"menu.set_as_windows_menu_for_nsapp", kAll},
    {"menu.set_checked", kAll},
    {"menu.set_enabled", kAll},
    {"menu.set_icon", kAll},
    {"menu.set_text", kAll},
    {"menu.text", kAll},
    // media: recordings served to the media engine from the readable folders
    {"media.release", kAll},
    {"media.serve", kAll},
    // opener, under the opener scope
    {"opener.open_url", kMain},
    {"opener.reveal_item_in_dir", kMain},
    // path
    {"path.basename", kAll},
    {"path.dirname", kAll},
    {"path.extname", kAll},
    {"path.is_absolute", kAll},
    {"path.join", kAll},
    {"path.normalize", kAll},
    {"path.resolve", kAll},
    {"path.resolve_directory", kAll},
    // resources
    {"resources.close", kAll},
    // tray
    {"tray.get_by_id", kAll},
    {"tray.new", kAll},
    {"tray.remove_by_id", kAll},
    {"tray.set_icon", kAll},
    {"tray.set_icon_as_template", kAll},
    {"tray.set_icon_with_as_template", kAll},
    {"tray.set_menu", kAll},
    {"tray.set_show_menu_on_left_click", kAll},
    {"tray.set_temp_dir_path", kAll},
    {"tray.set_title", kAll},
    {"tray.set_tooltip", kAll},
    {"tray.set_visible", kAll},
    // web view
    {"webview.get_all_webviews", kAll},
    {"webview.webview_position", kAll},
    {"webview.webview_size", kAll},
    {"webview.internal_toggle_devtools", kAll},
    {"webview.create_webview_window", kMain},
    // window: the read-only set
    {"window.activity_name", kAll},
    {"window.available_monitors", kAll},
    {"window.current_monitor", kAll},
    {"window.cursor_position", kAll},
    {"window.get_all_windows", kAll},
    {"window.inner_position", kAll},
    {"window.inner_size", kAll},
    {"window.internal_toggle_maximize", kAll},
    {"window.is_always_on_top", kAll},
    {"window.is_closable", kAll},
    {"window.is_decorated", kAll},
    {"window.is_enabled", kAll},
    {"window.is_focused", kAll},
    {"window.is_fullscreen", kAll},
    {"window.is_maximizable", kAll},
    {"window.is_maximized", kAll},
    {"window.is_minimizable", kAll},
    {"window.is_minimized", kAll},
    {"window.is_resizable", kAll},
    {"window.is_visible", kAll},
    {"window.monitor_from_point", kAll},
    {"window.outer_position", kAll},
    {"window.outer_size", kAll},
    {"window.primary_monitor", kAll},
    {"window.scale_factor", kAll},
    {"window.scene_identifier", kAll},
    {"window.theme", kAll},
    {"window.title", kAll},
    // window: what every window may do to itself
    {"window.close", kAll},
    {"window.destroy", kAll},
    {"window.set_focus", kAll},
    {"window.start_dragging", kAll},
    // window: the main window's own
    {"window.hide", kMain},
    {"window.minimize", kMain},
    {"window.unminimize", kMain},
    {"window.maximize", kMain},
    {"window.unmaximize", kMain},
    {"window.toggle_maximize", kMain},
    {"window.set_theme", kMain},
    {"window.show", kMain | kPadWindowsSet},
    {"window.set_always_on_top", kCardWindowsSet | kPadWindowsSet},
    {"window.set_size", kPadWindowsSet},
};

}  // namespace

std::span<const CommandGrant> command_grants() {
  return kGrants;
}

}  // namespace pellory::config
