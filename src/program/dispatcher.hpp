#pragma once

// The program's own commands: the table of names with their arguments, where each runs, and
// the calling-window rules. Commands that only look at state answer on the main thread before
// the handler returns; the folder picker and the opener answer from their callbacks; file work
// runs on the work pools by kind, so that no kind can starve another. Writes into the data
// folder land in call order per path.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/kept_answer.hpp"
#include "agent/server.hpp"
#include "capture/capture_reading.hpp"
#include "capture/held_articles.hpp"
#include "measuring/measure_request.hpp"
#include "measuring/reader_documents.hpp"
#include "platform/linux/file_copy.hpp"
#include "program/data_folder_commands.hpp"
#include "shell/plugins/reads_ahead.hpp"
#include "shell/registry.hpp"
#include "shell/work_pools.hpp"

namespace pellory::shell {
class Runtime;
}

namespace pellory {

enum class Runs {
  kMainThread,  // answers before the dispatcher returns
  kCallback,    // starts on the main thread; a dialog or the system answers later
  kLongCopy,    // the long-copy pool
  kOrdered,     // behind earlier writes to the same path, on the write pool
  kFileWork,    // the file pool
  kNetwork,     // the network pool
};

// Where the program command `name` runs; nothing for a name that is no program command.
std::optional<Runs> runs_of(std::string_view name);

// What the commands need of the running application.
struct DispatcherDeps {
  data_folder::Context data_folder;
  shell::WorkPools& pools;
  data_folder::FolderPicker& picker;
  data_folder::Opener& opener;
  data_folder::ProgressEvents& progress;
  std::function<void()> quit;     // ends the application with status 0
  std::function<void()> restart;  // starts a new instance and ends this one
  // Captures a web page in a hidden window and answers {url, html}, or for kArticle the
  // article read from it there as {url, article}; empty: no page capture. Called on a network
  // thread; answers later.
  // With `html`, that page is read as if loaded from `url` instead of loading the address.
  std::function<void(shell::Application& app, const std::string& url, capture::Reading reading,
                     std::optional<std::string> html, shell::ReplyPtr reply)>
      capture_page;
  // Measures a document of the data folder outside the page and answers the measuring page's
  // JSON, or why not; empty: no measuring. Called on the main thread; answers later.
  std::function<void(measuring::MeasureRequest request, shell::ReplyPtr reply)> measure_document;
  // Starts a measuring process ahead of files about to be dropped.
  std::function<void()> prepare_measuring;
  // The reader's documents, each read in a process of its own; none before the windows exist.
  std::function<measuring::ReaderDocuments*()> reader_documents;
  agent::Connections& agent;  // the agent socket's connections
  // The Markdown of captured articles until `write_captured_article` writes it; none: the
  // command answers that no article is held.
  capture::HeldArticles* held_articles = nullptr;
  // Reads made before the page asked; every write drops those it makes stale. None: no such reads.
  shell::plugins::ReadsAhead* reads_ahead = nullptr;
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherDeps deps);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The program's commands, for the shell's command table. The dispatcher must outlive them.
  shell::NamedHandlers commands();

  // Stops taking writes into the data folder (later ones answer that the application is
  // shutting down), cuts the copies of offered files short (each stops within a piece and
  // leaves nothing), and waits at most `limit` for the queued writes to land; false when some
  // were still running. Never called on the main thread while the event loop runs.
  bool wait_for_writes(std::chrono::milliseconds limit);

 private:
  template <typename Add>
  void add_agent_commands(const Add& add);
  template <typename Add>
  void add_reading_commands(const Add& add);
  void submit_write(const shell::ReplyPtr& reply,
                    const std::function<void(storage::DataWriter::Answer)>& write);
  void write_landed();
  // Counts the write in, unless writes are closed: then answers and gives false.
  bool write_started(const shell::ReplyPtr& reply);
  void import_offered_file(shell::Application& app, const shell::Call& call,
                           const shell::ReplyPtr& reply);
  void copy_data_file(shell::Application& app, const shell::Call& call,
                      const shell::ReplyPtr& reply);
  // How a copy into the data folder at `path` tells the page its progress, and learns that the
  // application is ending.
  platform::CopyWatch copy_watch(shell::Application& app, const std::string& path);
  // Drops the reads made ahead that the command `call` makes stale, before it touches anything.
  shell::NamedHandlers dropping_stale_reads(shell::NamedHandlers table);

  DispatcherDeps deps_;
  std::unique_ptr<shell::Runtime> agent_runtime_;
  // The end of an agent answer that the page handed over to be kept; `agent_reply` runs on the
  // main thread only.
  agent::KeptAnswerEnd kept_answer_end_;
  std::unique_ptr<storage::DataWriter> writer_;
  std::mutex writes_mutex_;
  std::condition_variable writes_done_;
  std::size_t writes_in_flight_ = 0;
  bool writes_closed_ = false;
  std::atomic<bool> imports_cut_short_{false};
};

}  // namespace pellory
