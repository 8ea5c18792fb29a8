#include <gio/gio.h>

#include <chrono>
#include <string>

#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

// The file manager answers at once or not at all; past this, the parent folder is opened.
constexpr std::chrono::milliseconds kShowItemsTimeout{3000};

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

Result<void> take_error(GError* error) {
  std::string text = error ? error->message : "the system could not open it";
  if (error) g_error_free(error);
  return fail(text);
}

std::string uri_of(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text(uri);
  g_free(uri);
  g_object_unref(file);
  return text;
}

Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return take_error(error);
  return {};
}

// Asks the desktop's file manager to show the item selected in its folder.
bool show_items(const fs::path& path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const std::string uri = uri_of(path);
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kShowItemsTimeout.count()), nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

class GioOpener final : public shell::plugins::SystemOpener {
 public:
  Result<void> open_url(std::string_view url) override { return launch_default(std::string(url)); }

  Result<void> open(const fs::path& path) override { return launch_default(uri_of(path)); }

  Result<void> reveal(const fs::path& path) override {
    if (show_items(path)) return {};
    return launch_default(uri_of(path.parent_path()));
  }
};

}  // namespace

std::unique_ptr<shell::plugins::SystemOpener> create_opener() {
  return std::make_unique<GioOpener>();
}

}  // namespace pellory::shell::gtk::plugins
