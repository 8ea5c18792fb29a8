#pragma once

#include "shell/context.hpp"

namespace pellory {

// The application context of this build: the shell configuration, the embedded front end and
// the window icon. It points only at constants of the executable.
shell::Context build_app_context();

}  // namespace pellory
