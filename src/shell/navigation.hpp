#pragma once

#include <string_view>

namespace pellory::shell {

// Whether a main window may navigate to `uri`: only pages of the app-local `origin` (and the
// empty documents frames start with) stay inside; everything else is refused.
bool is_app_navigation(std::string_view uri, std::string_view origin);

}  // namespace pellory::shell
