/*
 * Hands URLs and file paths to the desktop's default handler, and asks the file manager over D-Bus
 * to show an item in its folder. The calls return before the outcome is known: what a callback
 * needs is moved to the heap, passed as its data and taken back there by a unique_ptr. A reveal
 * passes through two such callbacks, the session bus first and the ShowItems reply second, and
 * either may end in a plain launch of the parent folder.
 */
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using Done = shell::plugins::SystemOpener::Done;

// The file manager answers at once or not at all; past this, the parent folder is opened.
constexpr std::chrono::milliseconds kShowItemsTimeout{3000};

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr std::string_view kCouldNotOpenText = "the system could not open it";

// Takes ownership of `error`: the message is copied out before the free, as it belongs to the
// error. A null error gives the fixed text.
Result<void> take_error(GError* error) {
  std::string text = error ? error->message : std::string(kCouldNotOpenText);
  if (error) g_error_free(error);
  return fail(text);
}

// GIO escapes what a URI can't hold as it stands, so a space in the path becomes %20.
std::string uri_of(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text(uri);
  g_free(uri);
  g_object_unref(file);
  return text;
}

// GIO finds the handler and starts it without holding up the main loop.
void launch_default(const std::string& uri, Done done) {
  // The heap copy of `done` is freed by the callback, which GIO calls once, on success or failure.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> held(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*held)({});
        (*held)(take_error(error));
      },
      new Done(std::move(done)));
}

struct Reveal {
  fs::path path;
  Done done;
};

// A reply of any content means success. An error, the timeout included, is not reported: `done`
// then hears the outcome of opening the parent folder.
void on_show_items(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply) {
    g_variant_unref(reply);
    return reveal->done({});
  }
  launch_default(uri_of(reveal->path.parent_path()), std::move(reveal->done));
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return launch_default(uri_of(reveal->path.parent_path()), std::move(reveal->done));
  const std::string uri = uri_of(reveal->path);
  // The "^as" format reads the array up to its null entry. The strings are copied into the
  // variant, so `uri` may end with this function; the last argument is an empty startup id.
  const char* uris[] = {uri.c_str(), nullptr};
  g_dbus_connection_call(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         static_cast<gint>(kShowItemsTimeout.count()), nullptr, on_show_items,
                         reveal.release());
  // Drops the reference g_bus_get_finish gave; the pending call keeps its own.
  g_object_unref(bus);
}

class GioOpener final : public shell::plugins::SystemOpener {
 public:
  void open_url(std::string_view url, Done done) override {
    launch_default(std::string(url), std::move(done));
  }

  void open(const fs::path& path, Done done) override {
    launch_default(uri_of(path), std::move(done));
  }

  // Asks the desktop's file manager to show the item selected in its folder.
  void reveal(const fs::path& path, Done done) override {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Reveal{path, std::move(done)});
  }
};

}  // namespace

std::unique_ptr<shell::plugins::SystemOpener> create_opener() {
  return std::make_unique<GioOpener>();
}

}  // namespace pellory::shell::gtk::plugins
