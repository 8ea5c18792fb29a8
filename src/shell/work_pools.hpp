#pragma once

// Work off the main thread, by kind: each kind has threads of its own, so that slow network
// requests never hold up a file read, and a long copy never holds up a write. Every task runs
// inside a guard; once the pools are stopped no new task starts.

#include <functional>
#include <memory>
#include <string_view>

#include "shell/commands.hpp"
#include "shell/guard.hpp"

namespace pellory::shell {

enum class WorkKind {
  kWrites,      // data-folder writes (ordered per path by their writer)
  kFileReads,   // reads of files and folders for pages
  kNetwork,     // web requests, which may wait on a server for long
  kLongCopies,  // moving or copying a whole data folder
};

class WorkPools {
 public:
  WorkPools();
  ~WorkPools();
  WorkPools(const WorkPools&) = delete;
  WorkPools& operator=(const WorkPools&) = delete;

  // Runs `task` on the threads of `kind`. After `stop` the task does not run and `reply` (when
  // given) answers kShuttingDownText; an exception from the task becomes a failed answer on
  // `reply`, or a log line.
  void post(WorkKind kind, std::function<void()> task, ReplyPtr reply = nullptr);

  // A runner for one kind, for modules that take a plain function.
  std::function<void(std::function<void()>)> runner(WorkKind kind);

  // Waits for the tasks already started and joins the threads; later posts are refused.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellory::shell
