/*
 * Shows question and warning boxes over the main window without making the caller wait. Both calls
 * copy their texts and the window lookup into work posted to the main thread, where the box is
 * built and shown. The user's answer comes back through one shared response handler, which closes
 * the box and may then run the question's callback.
 */
#include <memory>
#include <string>

#include "shell/gtk/plugins/main_thread.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

// GTK's own response ids are negative, so these positive ones cannot clash with, say, closing the
// window, which answers -4.
enum : gint { kFirstButton = 1, kSecondButton = 2 };

constexpr std::string_view kMainWindow = "main";

GtkWidget* message_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons,
                          const std::string& title, const std::string& message) {
  // The texts go in as arguments, never as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  return dialog;
}

struct Pending {
  std::function<void()> on_first;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes ownership back from the signal, so the record is freed whichever button was pressed.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Only the first button runs the callback: the second (2), a closed window (-4) and the
  // warning's OK (-5) just end the box, which is already destroyed when the callback starts.
  if (response == kFirstButton && pending->on_first) pending->on_first();
}

class GtkDialogs final : public MessageDialogs {
 public:
  explicit GtkDialogs(WindowLookup windows) : windows_(std::move(windows)) {}

  void ask(const Question& question, std::function<void()> on_first) override {
    post_to_main([windows = windows_, question, on_first = std::move(on_first)] {
      GtkWidget* dialog = message_dialog(windows(kMainWindow), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                         question.title, question.message);
      // Buttons appear in the order added, so the default one comes last.
      gtk_dialog_add_button(GTK_DIALOG(dialog), question.second.c_str(), kSecondButton);
      gtk_dialog_add_button(GTK_DIALOG(dialog), question.first.c_str(), kFirstButton);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), kFirstButton);
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{on_first});
      gtk_widget_show(dialog);
    });
  }

  void warn(const std::string& title, const std::string& message) override {
    post_to_main([windows = windows_, title, message] {
      GtkWidget* dialog =
          message_dialog(windows(kMainWindow), GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, title, message);
      g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{});
      gtk_widget_show(dialog);
    });
  }

 private:
  WindowLookup windows_;
};

}  // namespace

std::unique_ptr<MessageDialogs> create_dialogs(WindowLookup windows) {
  return std::make_unique<GtkDialogs>(std::move(windows));
}

}  // namespace pellory::shell::gtk::plugins
