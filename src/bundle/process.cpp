#include "bundle/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/file_write.hpp"

extern char** environ;

namespace pellory::mac_bundle {

namespace {

std::vector<char*> arguments_of(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv)
    pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's file actions, released however the start ends.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

Result<pid_t> spawn(const std::vector<std::string>& argv, FileActions& actions) {
  if (argv.empty()) return fail(system_text(EINVAL));
  std::vector<char*> arguments = arguments_of(argv);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, arguments.data(), environ);
  if (error != 0) return fail(system_text(error));
  return pid;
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
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 2);
  auto pid = spawn(argv, actions);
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
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn(argv, actions);
  if (!pid) return failure(pid);
  return {};
}

}  // namespace pellory::mac_bundle
