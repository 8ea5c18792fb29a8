#include "program/app_context.hpp"

#include "assets/embedded_assets.hpp"
#include "assets/window_icon.hpp"
#include "program/shell_config.hpp"

namespace pellory {

shell::Context build_app_context() {
  return shell::Context{
      .identity = config::shell_identity(),
      .windows = config::kDeclaredWindows,
      .assets = &assets::embedded_assets(),
      .window_icon_png = assets::window_icon_png(),
      .first_ground = {},  // read from its record when the program starts
  };
}

}  // namespace pellory
