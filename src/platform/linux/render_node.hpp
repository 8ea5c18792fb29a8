#pragma once

// Whether this machine offers a GPU to draw with.

#include <filesystem>

namespace pellory::platform {

// Where the kernel lists the direct-rendering devices.
inline constexpr const char* kDriFolder = "/dev/dri";

// Whether `dri` holds a render node ("renderD128" and on): the device through which Mesa and
// WebKit reach a GPU. Without one, GL is drawn in software on the CPU.
bool has_render_node(const std::filesystem::path& dri = kDriFolder);

}  // namespace pellory::platform
