/*
 * Starts helper programs, either waiting for them with their standard error collected or leaving
 * them to run. When capturing, the pipe is read to its end before the wait, since a child blocked
 * on a full pipe would never exit.
 */
#include "bundle/process.hpp"

#include <algorithm>
#include <cerrno>

#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/spawn.hpp"

namespace pellory::mac_bundle {

namespace {

Result<platform::ProcessId> spawn(const std::vector<std::string>& argv,
                                  const platform::SpawnOptions& options) {
  // argv[0] is read below, so an empty list must become an error first.
  if (argv.empty()) return fail(system_text(EINVAL));
  return platform::spawn(argv[0], argv, options);
}

std::string read_all_kept(int fd) {
  std::string kept;
  char chunk[4096];
  while (true) {
    const auto got = platform::read_some(fd, chunk, sizeof chunk);
    if (!got || got.value == 0) break;
    // With 16000 bytes kept, a read of 4096 adds only 384. After that room is 0, but reading goes
    // on so the child can finish writing.
    const size_t room = kMaxErrorOutput - std::min(kept.size(), kMaxErrorOutput);
    kept.append(chunk, std::min(room, got.value));
  }
  return kept;
}

}  // namespace

Result<Finished> run_captured(const std::vector<std::string>& argv) {
  auto pipe = platform::make_pipe();
  if (!pipe) return fail(system_text(pipe.error));
  auto pid = spawn(argv, {.quiet_streams = true, .error_output = pipe.value.write.get()});
  pipe.value.write.reset();  // the child holds its own copy; the read ends when it exits
  if (!pid) return failure(pid);
  Finished finished;
  finished.error_output = read_all_kept(pipe.value.read.get());
  pipe.value.read.reset();
  finished.succeeded = platform::wait_succeeded(pid.value());
  return finished;
}

Result<void> start_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, {.quiet_streams = true});
  if (!pid) return failure(pid);
  return {};
}

}  // namespace pellory::mac_bundle
