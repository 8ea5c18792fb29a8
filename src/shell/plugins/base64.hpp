#pragma once

// Declared here for the portable plug-ins; each platform gives its own encoder (on Linux, GLib's).

#include <cstdint>
#include <span>
#include <string>

namespace pellory::shell::plugins {

// Standard base64 with padding: how bytes travel inside a JSON answer.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace pellory::shell::plugins
