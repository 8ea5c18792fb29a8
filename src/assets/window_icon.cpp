/*
 * Gives a view of the icon bytes between two externally defined symbols, without copying them.
 */
#include "assets/window_icon.hpp"

extern "C" const std::uint8_t pellory_window_icon_png[];
extern "C" const std::uint8_t pellory_window_icon_png_end[];

namespace pellory::assets {

std::span<const std::uint8_t> window_icon_png() {
  return {pellory_window_icon_png, pellory_window_icon_png_end};
}

}  // namespace pellory::assets
