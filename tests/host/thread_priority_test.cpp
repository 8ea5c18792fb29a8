/*
 * Tests moving a process's real-time threads back to the normal scheduling class. Three parked
 * threads are set up as round-robin, first-in-first-out and normal with a nice value, then one
 * call has to change the first two and leave the third as it was. Raising a thread needs a
 * permission that the user may lack, and the test is skipped in that case.
 */
#include "platform/linux/thread_priority.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellory::platform {
namespace {

// A thread that waits until it is let go, telling its id first.
class WaitingThread {
 public:
  // The thread starts inside the initializer list and uses the other members at once. Members are
  // built in the order of their declaration, so thread_ has to stay the last one.
  WaitingThread()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          changed_.notify_all();
          // Waiting releases the mutex, which lets the constructor see tid_ and the destructor set
          // done_.
          changed_.wait(lock, [this] { return done_; });
        }) {
    std::unique_lock lock(mutex_);
    // Once the constructor returns, tid_ is set and no longer changes, so tid() can read it
    // without the lock.
    changed_.wait(lock, [this] { return tid_ != 0; });
  }
  ~WaitingThread() {
    {
      // Set under the mutex so that the change cannot fall between the thread's test of done_ and
      // its sleep, which would leave join() waiting forever.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  WaitingThread(const WaitingThread&) = delete;
  WaitingThread& operator=(const WaitingThread&) = delete;

  pid_t tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  bool done_ = false;
  std::thread thread_;
};

TEST(ThreadPriority, RealTimeThreadsGoBackToTheNormalClassAndOthersAreLeftAlone) {
  WaitingThread real_time;
  WaitingThread first_in;
  WaitingThread normal;
  // On Linux a nice value belongs to a single thread, so a thread id works here.
  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(normal.tid()), 5), 0);
  sched_param raised{};
  raised.sched_priority = 5;
  // sched_getscheduler reports the reset-on-fork flag together with the policy, so the comparison
  // with SCHED_OTHER below also needs the flag to be gone.
  if (sched_setscheduler(real_time.tid(), SCHED_RR | SCHED_RESET_ON_FORK, &raised) != 0) {
    GTEST_SKIP() << "this user may not raise a thread to real time";
  }
  ASSERT_EQ(sched_setscheduler(first_in.tid(), SCHED_FIFO, &raised), 0);

  EXPECT_EQ(demote_realtime_threads(), 2);
  EXPECT_EQ(sched_getscheduler(real_time.tid()), SCHED_OTHER);
  EXPECT_EQ(sched_getscheduler(first_in.tid()), SCHED_OTHER);
  EXPECT_EQ(sched_getscheduler(normal.tid()), SCHED_OTHER);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(normal.tid())), 5);
  // Once moved, nothing is left to move.
  EXPECT_EQ(demote_realtime_threads(), 0);
}

}  // namespace
}  // namespace pellory::platform
