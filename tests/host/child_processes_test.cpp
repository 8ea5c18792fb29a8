#include "platform/linux/child_processes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace pellory::platform {
namespace {

constexpr const char* kChildName = "guard-test-kid";
constexpr std::size_t kTouchedBytes = 64u << 20;

// A child under its own name that holds `touched` bytes of its own until it is killed. Only
// calls safe after a fork in a process with threads run in it.
int start_child(std::size_t touched) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_NAME, kChildName);
    if (touched > 0) {
      void* block =
          mmap(nullptr, touched, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block != MAP_FAILED) std::memset(block, 1, touched);
    }
    const char done = 1;
    (void)!write(ready[1], &done, 1);
    for (;;)
      pause();
  }
  char done = 0;
  close(ready[1]);
  (void)!read(ready[0], &done, 1);
  close(ready[0]);
  return pid;
}

void end_child(int pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(ChildProcesses, OneNewChildNamesTheOneThatAppearedWithItsStart) {
  const std::set<int> before = own_children(kChildName);
  EXPECT_EQ(one_new_child(kChildName, before), std::nullopt) << "none appeared";

  const int first = start_child(0);
  ASSERT_GT(first, 0);
  const auto found = one_new_child(kChildName, before);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, first);
  const auto memory = process_memory(first);
  ASSERT_TRUE(memory);
  EXPECT_EQ(found->started, memory->started) << "the same start, read either way";
  EXPECT_EQ(one_new_child("another-name", before), std::nullopt);

  const int second = start_child(0);
  EXPECT_EQ(one_new_child(kChildName, before), std::nullopt) << "two appeared: neither is known";
  EXPECT_EQ(one_new_child(kChildName, {first})->pid, second);
  end_child(first);
  end_child(second);
}

TEST(ChildProcesses, ProcessMemoryCountsWhatAProcessTouchedAndNothingOnceItHasEnded) {
  const int small = start_child(0);
  const int large = start_child(kTouchedBytes);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  const auto held = process_memory(large);
  const auto idle = process_memory(small);
  ASSERT_TRUE(held);
  ASSERT_TRUE(idle);
  // Each child also counts what it shares with this process since its fork (copied on write),
  // the same for both.
  EXPECT_GE(held->own_bytes, idle->own_bytes + kTouchedBytes * 3 / 4);

  kill(large, SIGKILL);
  // Ended but not yet reaped, a zombie holds nothing and is no process to guard.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(large), &info, WEXITED | WNOWAIT);
  EXPECT_EQ(process_memory(large), std::nullopt);
  waitpid(large, nullptr, 0);
  EXPECT_EQ(process_memory(large), std::nullopt);
  end_child(small);
}

}  // namespace
}  // namespace pellory::platform
