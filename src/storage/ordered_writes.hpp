#pragma once

// Writes to one path land in the order of the calls; writes to different paths run in
// parallel. Jobs are queued per path when the call arrives (on the dispatching thread, in call
// order) and each queue runs one job at a time on the executor. No lock is held while a job
// runs. Destroying the object waits until every queued job has run.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "data_folder/state.hpp"
#include "lib/result.hpp"
#include "storage/data_writes.hpp"

namespace pellory::storage {

class OrderedWrites {
 public:
  using Job = std::function<void()>;
  // Runs a job on some worker thread (the async runtime or the blocking pool).
  using Post = std::function<void(Job)>;

  explicit OrderedWrites(Post post);
  ~OrderedWrites();
  OrderedWrites(const OrderedWrites&) = delete;
  OrderedWrites& operator=(const OrderedWrites&) = delete;

  // Queues `job` behind the earlier jobs of `key`.
  void submit(const std::string& key, Job job);

  // Blocks until every job queued so far has run (for a clean hand-over before exit). Must not
  // be called from a job.
  void wait_idle();

 private:
  void run_front(const std::string& key);

  Post post_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::unordered_map<std::string, std::deque<Job>> queues_;
};

// The key under which writes to `path` are ordered: its resolved form, so that two spellings of
// one file share a queue.
std::string order_key(std::string_view path);

// The writing commands, ordered per path. Call each on the dispatching thread in the order
// the calls arrive; `answer` is called on a worker thread once the command has run.
class DataWriter {
 public:
  using Answer = std::function<void(Result<void>)>;

  DataWriter(const data_folder::DataFolder& state, OrderedWrites::Post post);

  void write_data_text(std::string window, std::string path, std::string text, Answer answer);
  // write_data_text of a text that `make` builds in the write's turn, off the calling thread.
  void write_made_text(std::string window, std::string path,
                       std::function<Result<std::string>()> make, Answer answer);
  void append_data_text(std::string window, std::string path, std::string text, Answer answer);
  void write_data_bytes(std::string window, std::optional<std::string> body,
                        std::optional<std::string> path_header, Answer answer);
  void remove_data_path(std::string window, std::string path, Answer answer);
  void remove_data_file(std::string window, std::string path, RemovesFolders folders,
                        Answer answer);
  // Ordered behind the writes of `from`; the page waits for the move before it uses `path`.
  void move_data_path(std::string window, std::string from, std::string path, MovesEntry moves,
                      Answer answer);
  // One piece of a file written in pieces; `headers` holds its `path`, `offset`, `last` and
  // `write`.
  void write_data_piece(std::string window, std::optional<std::string> body,
                        std::map<std::string, std::string> headers, Answer answer);

 private:
  void submit(const std::string& key, std::function<Result<void>()> command, Answer answer);

  const data_folder::DataFolder& state_;
  PieceWrites pieces_;
  OrderedWrites writes_;  // last: its jobs use the fields above until it has waited for them
};

}  // namespace pellory::storage
