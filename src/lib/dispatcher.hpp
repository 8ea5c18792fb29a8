#pragma once

// The program's own commands: the table of names, where each runs, and the calling-window
// rules. Synchronous commands answer on the main thread before the handler returns; the others
// run as tasks of the async runtime (an Asio context on a small pool) or, for long blocking
// work, on a separate blocking pool, and answer when they end. Writes into the data folder land
// in call order per path.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "data_folder/commands.hpp"
#include "shell/registry.hpp"

namespace pellory {

enum class Runs {
  kMainThread,  // answers before the dispatcher returns
  kAsync,       // a task of the async runtime
  kBlocking,    // the blocking pool
  kOrdered,     // behind earlier writes to the same path, on the async runtime
};

// Where the program command `name` runs; nothing for a name that is no program command.
std::optional<Runs> runs_of(std::string_view name);

// What the commands need of the running application.
struct DispatcherDeps {
  data_folder::Context data_folder;
  data_folder::FolderPicker& picker;
  data_folder::Opener& opener;
  data_folder::ProgressEvents& progress;
  std::function<void()> quit;     // ends the application with status 0
  std::function<void()> restart;  // starts a new instance and ends this one; never returns
  // Captures a web page in a hidden window and answers {url, html}; empty: no page capture.
  std::function<void(shell::Application& app, const std::string& url, shell::ReplyPtr reply)>
      capture_page;
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherDeps deps);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The handlers of the program's commands, for the shell's command table. The dispatcher
  // must outlive them.
  shell::NamedHandlers commands();

  // Stops taking writes into the data folder and waits until the queued ones have landed. A
  // write asked for afterwards is never answered: the process is about to end.
  void drain_writes();

  // Long blocking work, off the async runtime.
  void run_blocking(std::function<void()> task);

 private:
  struct Workers;

  // Wraps `handler` so that it runs where the route table places the command `name`.
  shell::Handler placed(std::string_view name, shell::Handler handler);

  void submit_write(const shell::ReplyPtr& reply,
                    const std::function<void(storage::DataWriter::Answer)>& write);
  void run_async(std::function<void()> task);

  DispatcherDeps deps_;
  std::unique_ptr<Workers> workers_;
  std::unique_ptr<storage::DataWriter> writer_;
  std::mutex writes_mutex_;
  std::condition_variable writes_done_;
  std::size_t writes_in_flight_ = 0;
  bool writes_closed_ = false;
};

}  // namespace pellory
