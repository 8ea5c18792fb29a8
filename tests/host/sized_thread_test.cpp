/*
 * Tests running a job on a new thread with a chosen stack size and name, and how failures come
 * back as values. The jobs write into the test's locals by reference and the tests read them right
 * after the call, so the call has to return after the job ends.
 */
#include "lib/sized_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <stdexcept>

namespace pellory {
namespace {

constexpr std::size_t kEightMiB = 8388608;

TEST(SizedThread, RunsTheJobWithTheRequestedStackAndName) {
  std::size_t stack_size = 0;
  // Linux limits a thread name to 16 bytes with its terminator; "context-create" takes 15.
  char name[16] = {};
  bool same_thread = true;
  const pthread_t caller = pthread_self();
  const auto failure = run_on_sized_thread(kEightMiB, "context-create", [&] {
    pthread_attr_t attr;
    // A failed ASSERT leaves just the lambda; stack_size then stays 0 and the size check below
    // fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    same_thread = pthread_equal(pthread_self(), caller) != 0;
  });
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(stack_size, kEightMiB);
  EXPECT_STREQ(name, "context-create");
  EXPECT_FALSE(same_thread);
}

TEST(SizedThread, AJobThatThrowsIsReportedAsFailed) {
  const auto failure =
      run_on_sized_thread(kEightMiB, "job", [] { throw std::runtime_error("no memory left"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, SizedThreadFailure::Kind::kJobFailed);
  EXPECT_EQ(failure->detail, "no memory left");
}

TEST(SizedThread, AThreadTheSystemRefusesIsReportedWithItsError) {
  bool ran = false;
  const auto failure =
      run_on_sized_thread(std::numeric_limits<std::size_t>::max() / 2, "huge", [&] { ran = true; });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, SizedThreadFailure::Kind::kNotStarted);
  EXPECT_FALSE(failure->detail.empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pellory
