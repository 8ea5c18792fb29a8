#pragma once

namespace pellory {

// Builds the application and hands the main thread to the event loop; the process ends from
// inside the loop (or with status 101 when start-up fails).
[[noreturn]] void run();

}  // namespace pellory
