#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace pellory::shell::gtk {

// A stream over `bytes` that owns them until the stream lets them go, so that nothing is copied.
inline GObjectPtr<GInputStream> memory_stream(std::vector<std::uint8_t> bytes) {
  auto* held = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* wrapped = g_bytes_new_with_free_func(
      held->data(), held->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, held);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(wrapped));
  g_bytes_unref(wrapped);
  return stream;
}

}  // namespace pellory::shell::gtk
