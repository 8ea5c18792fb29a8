#pragma once

// Declared here for the portable code; each platform gives its own encoder (on Linux, GLib's).

#include <cstdint>
#include <span>
#include <string>

namespace pellory {

// Standard base64 with padding: how bytes travel inside a JSON answer.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace pellory
