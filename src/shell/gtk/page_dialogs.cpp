#include "shell/gtk/page_dialogs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace pellory::shell::gtk {

namespace {

constexpr const char* kHeldKey = "pellory-page-dialogs";

struct HeldDialog {
  GtkNativeDialog* dialog;
  std::function<void()> drop;
};
using HeldDialogs = std::vector<HeldDialog>;

HeldDialogs* held_on(GtkWindow* window, bool make) {
  auto* held = static_cast<HeldDialogs*>(g_object_get_data(G_OBJECT(window), kHeldKey));
  if (held || !make) return held;
  held = new HeldDialogs();
  g_object_set_data_full(G_OBJECT(window), kHeldKey, held,
                         [](gpointer data) { delete static_cast<HeldDialogs*>(data); });
  return held;
}

}  // namespace

void hold_with_page(GtkWindow* window, GtkNativeDialog* dialog, std::function<void()> drop) {
  if (!window) return;
  held_on(window, true)->push_back(HeldDialog{dialog, std::move(drop)});
}

void release_from_page(GtkWindow* window, GtkNativeDialog* dialog) {
  HeldDialogs* held = window ? held_on(window, false) : nullptr;
  if (!held) return;
  std::erase_if(*held, [dialog](const HeldDialog& entry) { return entry.dialog == dialog; });
}

// A hidden native dialog emits no response: the dialog goes without an answer.
void close_with_page(GtkWindow* window) {
  HeldDialogs* held = window ? held_on(window, false) : nullptr;
  if (!held) return;
  HeldDialogs closing = std::exchange(*held, {});
  for (HeldDialog& entry : closing) {
    gtk_native_dialog_destroy(entry.dialog);
    if (entry.drop) entry.drop();
  }
}

}  // namespace pellory::shell::gtk
