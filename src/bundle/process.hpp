#pragma once

// Starting the helper programs of the bundle move: the copy tool, waited for with its error
// output kept, and the switch script, left running.

#include <string>
#include <vector>

#include "lib/result.hpp"

namespace pellory::mac_bundle {

struct Finished {
  bool succeeded = false;    // exited normally with status 0
  std::string error_output;  // its standard error, cut at kMaxErrorOutput bytes
};

// The copy tool's error output kept for the failure dialog; the rest is read and dropped.
inline constexpr size_t kMaxErrorOutput = 16 * 1024;

// Runs `argv` (argv[0] is the program's path) with standard input and output on /dev/null and
// standard error captured, and waits for it. Fails with the system's text when it cannot start.
Result<Finished> run_captured(const std::vector<std::string>& argv);

// Starts `argv` with all three standard streams on /dev/null and does not wait for it.
Result<void> start_detached(const std::vector<std::string>& argv);

}  // namespace pellory::mac_bundle
