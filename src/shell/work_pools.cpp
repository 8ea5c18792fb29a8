#include "shell/work_pools.hpp"

#include <array>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <mutex>

namespace pellory::shell {

namespace {

// Threads per kind. Writes are short and ordered per path: two let two files progress at once.
constexpr std::size_t kWriteThreads = 2;
// Reads are short; two keep a large file from holding up the small ones.
constexpr std::size_t kFileReadThreads = 2;
// A request may wait on a server for its whole time-out; four let that many hang at once
// before a fifth has to wait.
constexpr std::size_t kNetworkThreads = 4;
// A data-folder copy happens once in a while and alone.
constexpr std::size_t kLongCopyThreads = 1;

constexpr std::array kThreads{kWriteThreads, kFileReadThreads, kNetworkThreads, kLongCopyThreads};
constexpr std::array<std::string_view, 4> kKindNames{"write", "file read", "network request",
                                                     "copy"};

}  // namespace

struct WorkPools::State {
  std::mutex mutex;  // guards `stopped` against a post racing stop()
  bool stopped = false;
  std::array<asio::thread_pool, 4> pools{
      asio::thread_pool(kThreads[0]), asio::thread_pool(kThreads[1]),
      asio::thread_pool(kThreads[2]), asio::thread_pool(kThreads[3])};
};

WorkPools::WorkPools() : state_(std::make_unique<State>()) {}

WorkPools::~WorkPools() {
  stop();
}

void WorkPools::post(WorkKind kind, std::function<void()> task, ReplyPtr reply) {
  const auto index = static_cast<std::size_t>(kind);
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) {
    if (reply) reply->fail(std::string(kShuttingDownText));
    return;
  }
  asio::post(state_->pools[index],
             [what = kKindNames[index], task = std::move(task), reply = std::move(reply)] {
               if (reply) return run_guarded(what, reply, task);
               run_logged(what, task);
             });
}

std::function<void(std::function<void()>)> WorkPools::runner(WorkKind kind) {
  return [this, kind](std::function<void()> task) { post(kind, std::move(task)); };
}

void WorkPools::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
  }
  for (auto& pool : state_->pools)
    pool.join();
}

}  // namespace pellory::shell
