#pragma once

#include <string_view>

namespace pellory::shell::gtk {

// Injected at document start into the top frame of every page the shell loads. It defines the
// shell's internals object, whose presence tells the page it runs inside the desktop shell.
// Later facilities (the command bridge, events) are added as members of `internals`.
inline constexpr std::string_view kInternalsScript = R"JS((() => {
  const internals = {
    platform: "linux",
  };
  Object.defineProperty(window, "__PELLORY_INTERNALS__", {
    value: Object.freeze(internals),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace pellory::shell::gtk
