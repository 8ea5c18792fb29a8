#pragma once

// Dialogs a window's page opened (its file field's chooser, the folder picker it asked for)
// belong to that page: when the page ends, its window goes or the application ends, they close
// with it, and their answer goes to nobody. Each is held on the window it is parented to.

#include <gtk/gtk.h>

#include <functional>

namespace pellory::shell::gtk {

// Holds `dialog` with the page of `window`. Should the dialog close with the page, `drop` frees
// what waits for its answer, without answering, and lets the dialog go. Nothing is held
// without a window.
void hold_with_page(GtkWindow* window, GtkNativeDialog* dialog, std::function<void()> drop);
// The dialog answered: the page no longer holds it.
void release_from_page(GtkWindow* window, GtkNativeDialog* dialog);
// Closes every dialog the page of `window` holds.
void close_with_page(GtkWindow* window);

}  // namespace pellory::shell::gtk
