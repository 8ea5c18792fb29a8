// The shell's base64 over GLib's encoder.

#include "shell/plugins/base64.hpp"

#include <glib.h>

#include <memory>

namespace pellory::shell::plugins {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<gchar, decltype(&g_free)> encoded(
      g_base64_encode(bytes.data(), bytes.size()), &g_free);
  return encoded ? std::string(encoded.get()) : std::string();
}

}  // namespace pellory::shell::plugins
