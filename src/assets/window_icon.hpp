#pragma once

#include <cstdint>
#include <span>

namespace pellory::assets {

// The application icon at 32 x 32 pixels as a PNG file, compiled into the executable.
std::span<const std::uint8_t> window_icon_png();

}  // namespace pellory::assets
