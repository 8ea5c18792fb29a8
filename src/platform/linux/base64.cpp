// Base64 over GLib's encoder.

#include "lib/base64.hpp"

#include <glib.h>

#include <memory>

namespace pellory {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // GLib allocates the text, so g_free must release it, here on every way out, the copying below
  // included.
  const std::unique_ptr<gchar, decltype(&g_free)> encoded(
      g_base64_encode(bytes.data(), bytes.size()), &g_free);
  return encoded ? std::string(encoded.get()) : std::string();
}

}  // namespace pellory
