#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace pellory::shell::gtk {

// How fast a paced stream hands its bytes on: at most `slice_bytes` between two pauses of
// `pause`.
struct Pace {
  std::size_t slice_bytes;
  std::chrono::milliseconds pause;
};

// The name of the source that answers a read after its pause.
inline constexpr const char* kPauseSourceName = "paced stream pause";

// A stream over `parts`, one after the other, whose asynchronous reads hand on at most one
// slice of bytes before the read that fills it is answered after a pause. WebKit passes what
// a scheme's stream gives on to the web process in small messages from a thread of its own
// that runs at real-time priority; read at full speed, a page of megabytes queues up more
// than that thread can send in one go, and while it sends it keeps the processor from the
// page's and the toolkit's threads. Paced, it sends a slice at a time. Each part is kept
// (with a reference of the stream's own) until the stream goes.
GObjectPtr<GInputStream> paced_stream(const std::vector<GBytes*>& parts, Pace pace);

}  // namespace pellory::shell::gtk
