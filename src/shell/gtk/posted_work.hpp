#pragma once

// Work handed to the GTK main loop (at its next turn, after a delay, or from another thread).
// The loop calls it from C, where an exception would end the process: the callback here turns
// one into a log line and, when the poster waits for an answer, a failure it hears.

#include <glib.h>

#include <functional>
#include <string>

namespace pellory::shell::gtk {

using PostedWork = std::function<void()>;
// Hears the text of an exception the work threw.
using PostedFailure = std::function<void(const std::string& text)>;

// The work as the data of a GLib source: pass it with `run_posted` and `release_posted` to
// g_idle_add_full, g_timeout_add_full or g_main_context_invoke_full.
gpointer hold_posted(PostedWork work, PostedFailure failed = {});

// Runs the held work once, guarded; the source is then removed.
gboolean run_posted(gpointer held);

// Frees the held work (and whatever it captured) once the loop is done with it.
void release_posted(gpointer held);

// Runs `work` at a next turn of the default main loop; callable from any thread.
void post_idle(PostedWork work, PostedFailure failed = {});

}  // namespace pellory::shell::gtk
