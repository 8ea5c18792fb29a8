/*
 * Checks that WorkPools keeps kinds of work apart, so that stuck network requests and long copies
 * leave reads and writes running. It also checks that a task that throws, or comes after stop(),
 * still gets an answer through its reply.
 */
#include "shell/work_pools.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "support.hpp"

namespace pellory::shell {
namespace {

using testing::RecordingReply;

TEST(WorkPools, NetworkRequestsThatHangDoNotHoldUpReadsOrWrites) {
  WorkPools pools;
  std::promise<void> release;
  // Each task copies the shared future, so one set_value() frees all nine hanging tasks.
  std::shared_future<void> released = release.get_future().share();
  // More hanging requests than the network has threads: some wait their turn, none elsewhere.
  for (int i = 0; i < 8; ++i) {
    pools.post(WorkKind::kNetwork, [released] { released.wait(); });
  }
  pools.post(WorkKind::kLongCopies, [released] { released.wait(); });
  for (const WorkKind kind : {WorkKind::kFileReads, WorkKind::kWrites}) {
    std::promise<void> ran;
    pools.post(kind, [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  release.set_value();
}

TEST(WorkPools, FailingTasksAnswerAndTasksAfterStopAreRefused) {
  WorkPools pools;
  auto failed = std::make_shared<RecordingReply>();
  pools.post(
      WorkKind::kFileReads, [] { throw std::runtime_error("disk gone"); }, failed);
  failed->wait();
  EXPECT_EQ(failed->error, "file read: disk gone");

  std::promise<void> survived;
  // Posted to the same kind as the failed task: an exception must not end that pool's work.
  pools.post(WorkKind::kFileReads, [&survived] { survived.set_value(); });
  EXPECT_EQ(survived.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  pools.stop();
  auto late = std::make_shared<RecordingReply>();
  bool ran = false;
  pools.post(
      WorkKind::kWrites, [&ran] { ran = true; }, late);
  // Asked without wait(), so the refusal has to be recorded by the time post() returns.
  ASSERT_TRUE(late->answered());
  EXPECT_EQ(late->error, kShuttingDownText);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pellory::shell
