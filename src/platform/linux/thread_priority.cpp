/*
 * Walks the process's own thread entries in /proc and returns real-time threads to SCHED_OTHER one
 * at a time, counting only the changes that succeed.
 */
#include "platform/linux/thread_priority.hpp"

#include <sched.h>
#include <sys/types.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

namespace pellory::platform {

int demote_realtime_threads() {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return 0;
  int moved = 0;
  for (const auto& task : tasks) {
    const std::string name = task.path().filename().string();
    pid_t tid = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (failure != std::errc() || end != name.data() + name.size() || tid <= 0) continue;
    // A thread that has ended meanwhile answers an error and is passed over.
    const int policy = sched_getscheduler(tid);
    if (policy < 0) continue;
    // The reset-on-fork flag is combined with the policy, so SCHED_RR carrying it would otherwise
    // match neither class below.
    const int base = policy & ~SCHED_RESET_ON_FORK;
    if (base != SCHED_RR && base != SCHED_FIFO) continue;
    // SCHED_OTHER accepts only a static priority of 0.
    const sched_param normal{};
    if (sched_setscheduler(tid, SCHED_OTHER, &normal) == 0) ++moved;
  }
  return moved;
}

}  // namespace pellory::platform
