#include "bundle/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/file_write.hpp"
#include "platform/linux/spawn.hpp"

namespace pellory::mac_bundle {

namespace {

Result<pid_t> spawn(const std::vector<std::string>& argv, const platform::SpawnOptions& options) {
  if (argv.empty()) return fail(system_text(EINVAL));
  return platform::spawn(argv[0], argv, options);
}

std::string read_all_kept(int fd) {
  std::string kept;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t room = kMaxErrorOutput - std::min(kept.size(), kMaxErrorOutput);
    kept.append(chunk, std::min(room, static_cast<size_t>(got)));
  }
  return kept;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<Finished> run_captured(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(system_text(errno));
  auto pid = spawn(argv, {.quiet_streams = true, .error_output = pipe_ends[1]});
  ::close(pipe_ends[1]);
  if (!pid) {
    ::close(pipe_ends[0]);
    return failure(pid);
  }
  Finished finished;
  finished.error_output = read_all_kept(pipe_ends[0]);
  ::close(pipe_ends[0]);
  const int status = wait_for(pid.value());
  finished.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return finished;
}

Result<void> start_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, {.quiet_streams = true});
  if (!pid) return failure(pid);
  return {};
}

}  // namespace pellory::mac_bundle
