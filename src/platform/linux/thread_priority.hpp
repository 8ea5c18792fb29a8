#pragma once

// The scheduling of this process's own threads.

namespace pellory::platform {

// Moves every thread of this process that runs in a real-time scheduling class (round-robin or
// first-in-first-out) back to the normal, shared one; answers how many it moved. WebKit raises
// the threads that carry its messages with each web process to real time: one busy with a
// capture window's many large messages then holds a processor until the kernel's real-time
// budget stops it, nearly a second on a machine of two, and the main page waits as long for its
// turn. Threads of the normal class are left as they are.
int demote_realtime_threads();

}  // namespace pellory::platform
