/*
 * Lets the user choose a folder in the desktop's native chooser and reports the result through a
 * callback. A pick is started on the main thread, directly or by posting. The chooser and its
 * waiting call are then held with the window that asked, and end in one of two ways: a response
 * delivers the result, or the page's end drops both unanswered.
 */
#include <string>

#include "shell/gtk/page_dialogs.hpp"
#include "shell/gtk/plugins/main_thread.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using Picked = FolderPicker::Picked;

constexpr std::string_view kNotAFilePathText =
    "the chosen location is not a folder on this computer";

Picked picked_from(GtkFileChooserNative* chooser, gint response) {
  // Cancelling is a success with no path, distinct from the failure below for a location that has
  // no local file name.
  if (response != GTK_RESPONSE_ACCEPT) return std::optional<fs::path>();
  char* file_name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (!file_name) return fail(std::string(kNotAFilePathText));
  Picked picked = std::optional<fs::path>(fs::path(file_name));
  g_free(file_name);
  return picked;
}

// The picker's caller, waiting for its answer; the page that asked holds the picker.
struct PickCall {
  GtkWindow* parent;
  FolderPicker::Done done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickCall> call(static_cast<PickCall*>(data));
  // The page's hold goes first, since its closure points at the chooser and the call that are
  // freed below.
  release_from_page(call->parent, dialog);
  auto* chooser = GTK_FILE_CHOOSER_NATIVE(dialog);
  // The choice is read before the chooser's reference is dropped; the callback runs last.
  Picked picked = picked_from(chooser, response);
  g_object_unref(chooser);
  call->done(std::move(picked));
}

// The page that asked ended before the user chose: nobody hears the choice. A hidden native
// dialog emits no response.
void drop_call(GtkNativeDialog* dialog, PickCall* call) {
  gtk_native_dialog_destroy(dialog);
  g_signal_handlers_disconnect_by_data(dialog, call);
  delete call;
  g_object_unref(dialog);
}

// Shows the chooser and returns; the main loop keeps running while it is up.
void show_chooser(GtkWindow* parent, const std::string& title,
                  const std::optional<fs::path>& start_in, FolderPicker::Done done) {
  // A native chooser is no widget: this code owns the reference, and on_response or drop_call
  // gives it up.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (start_in) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_in->c_str());
  auto* call = new PickCall{parent, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), call);
  auto* dialog = GTK_NATIVE_DIALOG(chooser);
  hold_with_page(parent, dialog, [dialog, call] { drop_call(dialog, call); });
  gtk_native_dialog_show(dialog);
}

class GtkFolderPicker final : public FolderPicker {
 public:
  explicit GtkFolderPicker(WindowLookup windows) : windows_(std::move(windows)) {}

  void pick_folder(std::string_view parent, std::string_view title,
                   const std::optional<fs::path>& start_in, Done done) override {
    // The string views are copied into strings because posted work can run after the caller's text
    // is gone.
    auto show = [windows = windows_, label = std::string(parent), text = std::string(title),
                 start_in, done = std::move(done)]() mutable {
      show_chooser(windows(label), text, start_in, std::move(done));
    };
    if (on_main_thread()) return show();
    post_to_main(std::move(show));
  }

 private:
  WindowLookup windows_;
};

}  // namespace

std::unique_ptr<FolderPicker> create_folder_picker(WindowLookup windows) {
  return std::make_unique<GtkFolderPicker>(std::move(windows));
}

}  // namespace pellory::shell::gtk::plugins
