/*
 * Packs work and its failure callback into one heap object that a GLib source carries, runs and
 * frees.
 */
#include "shell/gtk/posted_work.hpp"

#include <utility>

#include "shell/guard.hpp"

namespace pellory::shell::gtk {

namespace {

struct Held {
  PostedWork work;
  PostedFailure failed;
};

}  // namespace

gpointer hold_posted(PostedWork work, PostedFailure failed) {
  return new Held{std::move(work), std::move(failed)};
}

// Leaves the freeing to `release_posted`, which GLib also calls when a source is removed before it
// ran.
gboolean run_posted(gpointer held) {
  const auto* posted = static_cast<Held*>(held);
  run_logged("work on the main loop", posted->work, posted->failed);
  return G_SOURCE_REMOVE;
}

void release_posted(gpointer held) {
  delete static_cast<Held*>(held);
}

// Default priority, so the work isn't held back behind GTK's redraws as idle priority would be.
void post_idle(PostedWork work, PostedFailure failed) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, hold_posted(std::move(work), std::move(failed)),
                  release_posted);
}

}  // namespace pellory::shell::gtk
