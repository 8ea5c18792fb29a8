/*
 * Leaves the environment as it is; calling it has no effect.
 */
#include "shell/gtk/webkit_environment.hpp"

namespace pellory::shell::gtk {

void prepare_webkit_environment() {}

}  // namespace pellory::shell::gtk
