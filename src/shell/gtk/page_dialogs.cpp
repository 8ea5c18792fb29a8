/*
 * Keeps, as object data on a window, a list of open dialogs, each paired with the function that
 * closes it. An entry leaves the list when its dialog is released, or when the whole list is
 * closed at once. Script dialogs take the same path: they are found among the view's children, and
 * their "destroy" signal releases them.
 */
#include "shell/gtk/page_dialogs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace pellory::shell::gtk {

namespace {

constexpr const char* kHeldKey = "pellory-page-dialogs";

struct HeldDialog {
  // Only compared, never dereferenced: it is the key a release looks for.
  gconstpointer dialog;
  std::function<void()> close;
};
using HeldDialogs = std::vector<HeldDialog>;

// Without `make`, a window that holds nothing gives null and gets no list.
HeldDialogs* held_on(GtkWindow* window, bool make) {
  auto* held = static_cast<HeldDialogs*>(g_object_get_data(G_OBJECT(window), kHeldKey));
  if (held || !make) return held;
  held = new HeldDialogs();
  // The list is freed with the window, which drops the close functions without running them.
  g_object_set_data_full(G_OBJECT(window), kHeldKey, held,
                         [](gpointer data) { delete static_cast<HeldDialogs*>(data); });
  return held;
}

std::vector<GtkWidget*> children_of(GtkWidget* view) {
  std::vector<GtkWidget*> children;
  // Unlike gtk_container_get_children, forall visits internal children too.
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer list) {
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &children);
  return children;
}

// The dialog went as the user answered it, or with its view.
void on_script_dialog_gone(GtkWidget* shown, gpointer window) {
  release_from_page(GTK_WINDOW(window), shown);
}

}  // namespace

void hold_with_page(GtkWindow* window, gconstpointer dialog, std::function<void()> close) {
  if (!window) return;
  held_on(window, true)->push_back(HeldDialog{dialog, std::move(close)});
}

void release_from_page(GtkWindow* window, gconstpointer dialog) {
  HeldDialogs* held = window ? held_on(window, false) : nullptr;
  if (!held) return;
  std::erase_if(*held, [dialog](const HeldDialog& entry) { return entry.dialog == dialog; });
}

void close_with_page(GtkWindow* window) {
  HeldDialogs* held = window ? held_on(window, false) : nullptr;
  if (!held) return;
  // The list is emptied first because closing a script dialog re-enters release_from_page through
  // "destroy", and erasing there would upset this loop. With two held, closing the first finds an
  // empty list and the second still gets its turn.
  HeldDialogs closing = std::exchange(*held, {});
  for (HeldDialog& entry : closing) {
    if (entry.close) entry.close();
  }
}

// WebKit's own way, called as the signal's default would be; the child it adds to the view is
// the dialog shown. Destroyed, it answers the page as dismissed.
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window) {
  const std::vector<GtkWidget*> before = children_of(GTK_WIDGET(view));
  auto* own = WEBKIT_WEB_VIEW_GET_CLASS(view)->script_dialog;
  if (own) own(view, dialog);
  for (GtkWidget* child : children_of(GTK_WIDGET(view))) {
    // With children {a} before and {a, b} after, only b is held.
    if (std::ranges::find(before, child) != before.end()) continue;
    g_signal_connect(child, "destroy", G_CALLBACK(on_script_dialog_gone), window);
    // The raw pointer holds because "destroy" removes this entry.
    hold_with_page(GTK_WINDOW(window), child, [child] { gtk_widget_destroy(child); });
  }
  // Marks the signal handled, so the default does not run a second time.
  return TRUE;
}

}  // namespace pellory::shell::gtk
