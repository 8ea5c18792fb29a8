#pragma once

// Starting another program as a child process, with the few arrangements its callers need.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace pellory::platform {

// A child's process id, as callers outside the platform name it.
using ProcessId = pid_t;

struct SpawnOptions {
  bool quiet_streams = false;  // standard input, output and error on /dev/null
  int error_output = -1;       // when not -1, standard error goes to this descriptor instead
  bool own_session = false;    // a session of its own, with SIGPIPE and SIGCHLD at their defaults
  bool standard_only = false;  // inherits no descriptor beyond standard input, output and error
};

// Starts `executable` with `arguments` (the first is the program name) and does not wait for it.
// Fails with the system's text when it cannot start.
Result<pid_t> spawn(const std::filesystem::path& executable,
                    const std::vector<std::string>& arguments, const SpawnOptions& options);

// Waits for the child `pid` to end; true when it exited with status 0, or when the system kept
// no status to wait for (children reaped on their own where SIGCHLD is ignored).
bool wait_succeeded(pid_t pid);

}  // namespace pellory::platform
