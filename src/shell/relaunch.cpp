#include "shell/relaunch.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pellory::shell {

namespace {

// The first descriptor a child need not inherit: after standard input, output and error.
constexpr int kFirstPrivateDescriptor = 3;

}  // namespace

Result<void> start_process(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateDescriptor);
  pid_t child = 0;
  const int failed =
      posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return fail(std::strerror(failed));
  return {};
}

}  // namespace pellory::shell
