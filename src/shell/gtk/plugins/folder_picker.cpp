#include <future>
#include <string>

#include "shell/gtk/plugins/main_thread.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using Picked = Result<std::optional<fs::path>>;

constexpr std::string_view kNotAFilePathText =
    "the chosen location is not a folder on this computer";

// Runs the chooser in a nested loop of the main thread until it closes.
Picked run_chooser(GtkWindow* parent, const std::string& title,
                   const std::optional<fs::path>& start_in) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (start_in) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_in->c_str());
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
  Picked picked = std::optional<fs::path>();
  if (response == GTK_RESPONSE_ACCEPT) {
    char* file_name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (file_name) {
      picked = std::optional<fs::path>(fs::path(file_name));
      g_free(file_name);
    } else {
      picked = fail(std::string(kNotAFilePathText));
    }
  }
  g_object_unref(chooser);
  return picked;
}

class GtkFolderPicker final : public data_folder::FolderPicker {
 public:
  explicit GtkFolderPicker(WindowLookup windows) : windows_(std::move(windows)) {}

  Picked pick_folder(std::string_view parent, std::string_view title,
                     const std::optional<fs::path>& start_in) override {
    auto run = [this, label = std::string(parent), text = std::string(title), start_in] {
      return run_chooser(windows_(label), text, start_in);
    };
    if (on_main_thread()) return run();
    std::promise<Picked> answer;
    auto done = answer.get_future();
    post_to_main([&answer, &run] { answer.set_value(run()); });
    return done.get();
  }

 private:
  WindowLookup windows_;
};

}  // namespace

std::unique_ptr<data_folder::FolderPicker> create_folder_picker(WindowLookup windows) {
  return std::make_unique<GtkFolderPicker>(std::move(windows));
}

}  // namespace pellory::shell::gtk::plugins
