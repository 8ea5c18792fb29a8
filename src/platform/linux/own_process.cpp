/*
 * Reads the process's executable path and arguments from /proc/self, and sets how the whole
 * process treats two signals. The signal calls affect every thread, so they belong early in a
 * program's start.
 */
#include "platform/linux/own_process.hpp"

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pellory::platform {

static_assert(kStandardInput == STDIN_FILENO && kStandardOutput == STDOUT_FILENO);

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

// With SIGCHLD ignored, a child's exit status is not kept: a later waitpid for it fails with
// ECHILD once the child has ended.
void leave_children_unwaited() {
  std::signal(SIGCHLD, SIG_IGN);
}

std::filesystem::path without_deleted_mark(const std::filesystem::path& link) {
  std::string text = link.native();
  if (text.ends_with(kDeletedSuffix)) text.resize(text.size() - kDeletedSuffix.size());
  return text;
}

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return without_deleted_mark(path);
}

Result<std::vector<std::string>> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return fail("the command line could not be read");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // A NUL ends each argument, and empty arguments are kept: "a\0\0b\0" gives "a", "" and "b". The
  // final NUL adds no further entry, and a last argument without one is still taken.
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    arguments.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  if (arguments.empty()) return fail("the command line is empty");
  return arguments;
}

}  // namespace pellory::platform
