#pragma once

// Dialogs a window's page opened (its file field's chooser, the folder picker it asked for, its
// alert, confirm and prompt) belong to that page: when the page ends, its window goes or the
// application ends, they close with it, and their answer goes to nobody (a script dialog is
// answered as dismissed, for a page that still waits on it). Each is held on its window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace pellory::shell::gtk {

// Holds `dialog` with the page of `window`. Should it close with the page, `close` takes it
// away and frees what waits for its answer, without answering. Nothing is held without a window.
void hold_with_page(GtkWindow* window, gconstpointer dialog, std::function<void()> close);
// The dialog answered: the page no longer holds it.
void release_from_page(GtkWindow* window, gconstpointer dialog);
// Closes every dialog the page of `window` holds.
void close_with_page(GtkWindow* window);

// For a view's "script-dialog": shows the dialog as WebKit does, inside the view, and holds it
// with the page of the window `window` (WebKit leaves it up when the page ends).
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

}  // namespace pellory::shell::gtk
