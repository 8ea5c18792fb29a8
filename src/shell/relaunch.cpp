#include "shell/relaunch.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace pellory::shell {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
// The first descriptor a child need not inherit: after standard input, output and error.
constexpr int kFirstPrivateDescriptor = 3;

}  // namespace

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  std::string text = path.string();
  if (text.ends_with(kDeletedSuffix)) text.resize(text.size() - kDeletedSuffix.size());
  return std::filesystem::path(text);
}

Result<std::vector<std::string>> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return fail("the command line could not be read");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    arguments.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  if (arguments.empty()) return fail("the command line is empty");
  return arguments;
}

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
