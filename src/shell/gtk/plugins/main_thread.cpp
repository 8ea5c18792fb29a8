#include "shell/gtk/plugins/main_thread.hpp"

#include <glib.h>

namespace pellory::shell::gtk::plugins {

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

void post_to_main(std::function<void()> work) {
  auto* held = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace pellory::shell::gtk::plugins
