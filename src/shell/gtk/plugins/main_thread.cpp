/*
 * Tells whether the caller is on GLib's main loop and moves work onto it.
 */
#include "shell/gtk/plugins/main_thread.hpp"

#include <glib.h>

#include "shell/gtk/posted_work.hpp"

namespace pellory::shell::gtk::plugins {

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

void post_to_main(std::function<void()> work) {
  // Called on the owning thread, GLib runs the work before this returns.
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_posted,
                             hold_posted(std::move(work)), release_posted);
}

}  // namespace pellory::shell::gtk::plugins
