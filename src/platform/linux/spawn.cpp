#include "platform/linux/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "lib/file_write.hpp"

extern char** environ;

namespace pellory::platform {

namespace {

// The first descriptor a child need not inherit: after standard input, output and error.
constexpr int kFirstPrivateDescriptor = 3;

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

// posix_spawn's attributes, released however the start ends.
class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&attributes_); }
  ~Attributes() { posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

void arrange_streams(FileActions& actions, const SpawnOptions& options) {
  if (options.quiet_streams) {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (options.error_output == -1) {
      posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
  }
  if (options.error_output != -1) {
    posix_spawn_file_actions_adddup2(actions.get(), options.error_output, 2);
  }
  if (options.standard_only) {
    posix_spawn_file_actions_addclosefrom_np(actions.get(), kFirstPrivateDescriptor);
  }
}

// A child in a session of its own, so that it outlives the process group that started it; the
// signals a parent may ignore are given back their defaults.
void arrange_session(Attributes& attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Result<pid_t> spawn(const std::filesystem::path& executable,
                    const std::vector<std::string>& arguments, const SpawnOptions& options) {
  if (arguments.empty()) return fail(system_text(EINVAL));
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  FileActions actions;
  arrange_streams(actions, options);
  Attributes attributes;
  if (options.own_session) arrange_session(attributes);
  pid_t child = 0;
  const int failed = posix_spawn(&child, executable.c_str(), actions.get(), attributes.get(),
                                 argv.data(), environ);
  if (failed != 0) return fail(system_text(failed));
  return child;
}

bool wait_succeeded(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pellory::platform
