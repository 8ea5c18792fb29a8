/*
 * Checks that writes to one path run in the order they were submitted while different paths
 * proceed in parallel. Jobs are posted to a pool of several threads, so any order seen comes from
 * the queues and not from the executor. Callbacks run on those threads and refer to locals of the
 * test, so each test waits for its answers before it reads results or returns.
 */
#include "storage/ordered_writes.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <latch>

#include "support.hpp"

namespace pellory::storage {
namespace {

using testing::read_file;
using testing::TempFolder;
namespace fs = std::filesystem;

// Enough worker threads that unordered jobs would overtake each other.
constexpr int kWorkers = 8;
constexpr int kCalls = 400;

class OrderedWritesTest : public ::testing::Test {
 protected:
  // The folder must exist and be placed in the state before a writer uses it.
  void SetUp() override {
    fs::create_directories(dir / "root");
    state.place(dir / "root");
  }
  void TearDown() override { pool.join(); }
  OrderedWrites::Post post() {
    return [this](OrderedWrites::Job job) { asio::post(pool, std::move(job)); };
  }

  TempFolder dir;
  data_folder::DataFolder state;
  asio::thread_pool pool{kWorkers};
};

TEST_F(OrderedWritesTest, WritesToOnePathLandInCallOrder) {
  DataWriter writer(state, post());
  const std::string log = (dir / "root/log.jsonl").native();
  const std::string card = (dir / "root/card.json").native();
  // Counts one append and one whole write for each round, 800 answers in all.
  std::latch done(2 * kCalls);
  std::mutex mutex;
  std::vector<int> answered;  // the order in which the card's writes answered
  for (int i = 0; i < kCalls; ++i) {
    writer.append_data_text("main", log, std::to_string(i) + "\n", [&](Result<void> r) {
      EXPECT_TRUE(r);
      done.count_down();
    });
    // A second spelling of the same file shares its queue.
    const std::string spelled = i % 2 ? card : (dir / "root/./card.json").native();
    // `i` is captured by value because the callback may run after the loop has moved on.
    writer.write_data_text("main", spelled, std::to_string(i), [&, i](Result<void> r) {
      EXPECT_TRUE(r);
      std::lock_guard lock(mutex);
      // The entry is added before the count goes down, so the list is complete once the wait ends.
      answered.push_back(i);
      done.count_down();
    });
  }
  done.wait();
  std::string expected;
  for (int i = 0; i < kCalls; ++i)
    expected += std::to_string(i) + "\n";
  EXPECT_EQ(read_file(log), expected);
  EXPECT_EQ(read_file(card), std::to_string(kCalls - 1));
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(answered[i], i);
}

TEST_F(OrderedWritesTest, AWholeWriteThenAnAppendKeepTheirOrder) {
  DataWriter writer(state, post());
  const std::string note = (dir / "root/note.md").native();
  std::latch done(3);
  const auto count = [&](Result<void> r) {
    EXPECT_TRUE(r);
    done.count_down();
  };
  writer.write_data_text("main", note, "head\n", count);
  writer.append_data_text("main", note, "tail\n", count);
  // A refused call still answers its callback, which the latch relies on, and the note keeps its
  // text.
  writer.remove_data_path("card-1", note, [&](Result<void> r) {
    EXPECT_EQ(error_text(r), "only the main window writes to the data folder");
    done.count_down();
  });
  done.wait();
  EXPECT_EQ(read_file(note), "head\ntail\n");
}

TEST_F(OrderedWritesTest, DifferentPathsRunInParallel) {
  OrderedWrites writes(post());
  std::promise<void> second_ran;
  std::future<void> second = second_ran.get_future();
  std::promise<bool> first_saw;
  // The first path's job waits for the second path's job: only parallel queues let it finish.
  writes.submit("/a", [&] {
    // The time limit turns a queue that runs paths one by one into a failed check instead of a
    // hang.
    first_saw.set_value(second.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
  });
  writes.submit("/b", [&] { second_ran.set_value(); });
  EXPECT_TRUE(first_saw.get_future().get());
}

TEST_F(OrderedWritesTest, AJobThatThrowsDoesNotStallItsQueue) {
  OrderedWrites writes(post());
  std::promise<void> after;
  writes.submit("/a", [] { throw std::runtime_error("broken"); });
  // Shares the path of the throwing job, so it runs only if the queue moves on after the
  // exception.
  writes.submit("/a", [&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace pellory::storage
