#pragma once

// The platform side of reading documents for the reader: hidden views whose page, the document
// page, reads one document at a time in a web process of its own (the measuring views' kind:
// see measure_views.hpp), and a main-thread timer. The service (reader_documents.hpp) decides
// which view reads what and for how long.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.hpp"
#include "measuring/job_file.hpp"
#include "measuring/measure_views.hpp"
#include "shell/context.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::measuring {

// The name of the script message handler the document page posts to.
inline constexpr const char* kDocumentHandlerName = "pelloryDocument";
// The document page, a page of the embedded front end.
inline constexpr std::string_view kDocumentPage = "/document.html";

// What a document page sent.
struct DocumentMessage {
  enum class Kind {
    kReady,    // it asks for its next order
    kBeat,     // it is still at work on `session`
    kStarted,  // it starts the work of ask `id` of `session`, which waited its turn until now
    kAnswer,   // its answer to ask `id` of `session`: JSON text when `ok`, else a reason
  };
  Kind kind = Kind::kBeat;
  std::uint64_t session = 0;
  std::uint64_t id = 0;
  bool ok = false;
  std::string text;
};

// One hidden view; destroying this object ends its web process and closes it (later, on the
// main thread).
class ReadingView {
 public:
  virtual ~ReadingView() = default;
  // Main thread. Serves `file` to this view's page alone (until the next file); answers the
  // address the page reads it at.
  virtual std::string serve(JobFile file) = 0;
  // Main thread. Gives the page an order (JSON text) when it asks for its next one, in turn.
  virtual void give(std::string order) = 0;
  // The resident memory of the view's web process, when it is known.
  virtual std::optional<std::uint64_t> resident_bytes() const = 0;
};

class ReadingViews {
 public:
  using MessageSink = std::function<void(DocumentMessage message)>;
  using EndSink = std::function<void(ProcessEnd end)>;

  virtual ~ReadingViews() = default;
  // Main thread. A new view loading the document page in a web process of its own; what its
  // page sends goes to `heard`, and the end of its web process (or a page that could not load)
  // to `ended`. Either may destroy the view.
  virtual Result<std::unique_ptr<ReadingView>> open(MessageSink heard, EndSink ended) = 0;
  // Main thread: runs `work` on the main thread after `delay`. Any thread for a zero delay.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The platform's reading views: they serve the embedded front end of `context` and, to each view,
// its document's file; each web process is held to `limit`.
std::unique_ptr<ReadingViews> create_reading_views(const shell::Context& context,
                                                   shell::MemoryLimit limit);

}  // namespace pellory::measuring
