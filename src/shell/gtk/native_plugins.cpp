/*
 * Connects the GTK plugins to a builder before the application exists. The asset scheme goes in
 * through a web context hook, the media and tray commands through build hooks, and the opener,
 * picker and dialogs are returned at once. Since the application is made only after the hooks have
 * run, callbacks that need it ask the application function at the time of each call.
 */
#include "shell/native_plugins.hpp"

#include "platform/linux/folders.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_builder.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell {

namespace {

// The tray writes its icon to a file the indicator can read; it lives with the app's data.
constexpr const char* kTrayIconFolder = "tray";

}  // namespace

// The hooks keep asset_scope by reference, so it must still be alive when the builder runs them;
// the application function is copied into each callback.
NativePlugins install_native_plugins(Builder& builder, const plugins::ReadScope& asset_scope,
                                     std::function<Application*()> application) {
  // Gives null while there is no application, when it is not a GtkApp, or when the label has no
  // window.
  auto windows = [application](std::string_view label) -> GtkWindow* {
    auto* app = dynamic_cast<gtk::GtkApp*>(application());
    return app ? app->gtk_window(label) : nullptr;
  };
  gtk::add_web_context_hook(
      builder, [&asset_scope](const Context& context, WebKitWebContext* web_context) {
        gtk::plugins::register_asset_scheme(web_context, asset_scope,
                                            std::string(context.identity.app_origin));
      });
  gtk::add_build_hook(builder, [&asset_scope](const Context& context, CommandRegistry& commands) {
    commands.add_plugin_commands(
        gtk::plugins::media_commands(asset_scope, context.identity.app_origin));
  });
  gtk::add_build_hook(builder, [application](const Context& context, CommandRegistry& commands) {
    // When the data folder cannot be found, the tray gets an empty path and its commands are added
    // all the same.
    auto folder = linux_folders::app_data_folder(context.identity.identifier);
    gtk::plugins::TrayDeps deps{
        .emit_to =
            [application](std::string_view label, std::string_view event, nlohmann::json payload) {
              Application* app = application();
              // False tells the tray that nothing was delivered: there is no application yet, or
              // that window does not listen for the event.
              if (!app || !app->listeners().listens(label, event)) return false;
              app->deliver(label, EventMessage{std::string(event), std::move(payload), ""});
              return true;
            },
        .icon_png = context.window_icon_png,
        .icon_folder = folder ? folder.value() / kTrayIconFolder : std::filesystem::path(),
        .quit =
            [application] {
              if (Application* app = application()) app->end();
            },
        .quit_unless_answered =
            [application](std::string_view label) {
              if (auto* app = dynamic_cast<gtk::GtkApp*>(application())) {
                app->end_unless_answered(label);
              }
            },
    };
    commands.add_plugin_commands(gtk::plugins::tray_commands(std::move(deps)));
  });
  return NativePlugins{
      .opener = gtk::plugins::create_opener(),
      .picker = gtk::plugins::create_folder_picker(windows),
      .dialogs = gtk::plugins::create_dialogs(windows),
  };
}

}  // namespace pellory::shell
