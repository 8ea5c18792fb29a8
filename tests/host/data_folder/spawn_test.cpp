/*
 * Runs real shell children through spawn to check what they inherit, where their standard error
 * goes and how a failed start is reported. The inheritance cases put their check in the shell line
 * itself: the child tests its own state through /proc or its input, and run_shell returns the exit
 * status as the verdict.
 */
#include "platform/linux/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pellory::platform {
namespace {

// Waits again when a signal interrupts the wait. A child ended by a signal gives -1, which no exit
// status equals.
int exit_status_of(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell line with the options and gives its exit status.
int run_shell(const std::string& line, const SpawnOptions& options) {
  auto child = spawn("/bin/sh", {"sh", "-c", line}, options);
  EXPECT_TRUE(child.ok()) << child.error().message;
  return child.ok() ? exit_status_of(child.value()) : -1;
}

TEST(Spawn, ArrangesWhatTheChildInherits) {
  const int kept = ::open("/dev/null", O_RDONLY);  // inheritable: no close-on-exec
  // Numbers 0 to 2 are the standard streams, which would stay open even in the standard_only case.
  ASSERT_GE(kept, 3);
  const std::string has_kept = "test -e /proc/self/fd/" + std::to_string(kept);
  // Field 6 of stat is the session id, which equals the process's own id only in a session leader.
  const std::string own_session = R"sh(test "$(cut -d' ' -f6 /proc/$$/stat)" = "$$")sh";
  const struct {
    const char* name;
    std::string line;
    SpawnOptions options;
    int status;
  } cases[] = {
      {"descriptors are inherited by default", has_kept, {}, 0},
      {"only the standard streams", has_kept, {.standard_only = true}, 1},
      {"same session by default", own_session, {}, 1},
      {"a session of its own", own_session, {.own_session = true}, 0},
      {"quiet input reads nothing", "test -z \"$(cat)\"", {.quiet_streams = true}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_shell(c.line, c.options), c.status) << c.name;
  ::close(kept);
}

TEST(Spawn, SendsStandardErrorWhereAsked) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto child = spawn("/bin/sh", {"sh", "-c", "echo out; echo err >&2"},
                     {.quiet_streams = true, .error_output = ends[1]});
  ::close(ends[1]);
  ASSERT_TRUE(child.ok()) << child.error().message;
  std::string text;
  char chunk[64];
  // Read returns 0 once every write end is closed: the parent's was closed above, and the child's
  // goes when it exits.
  for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(got));
  ::close(ends[0]);
  EXPECT_EQ(exit_status_of(child.value()), 0);
  EXPECT_EQ(text, "err\n");
}

TEST(Spawn, FailsWithTheSystemsText) {
  auto missing = spawn("/nonexistent/program", {"program"}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(spawn("/bin/true", {}, {}).ok());
}

}  // namespace
}  // namespace pellory::platform
