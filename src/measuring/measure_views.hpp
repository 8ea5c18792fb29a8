#pragma once

// The platform side of measuring: hidden views whose pages measure one document at a time, each
// in a web process of its own that serves nothing else (its own web context: no command bridge,
// no asset scheme, no stored website data, and WebKit's memory limit), and a main-thread timer.
// The service (document_measuring.hpp) decides which view measures what and for how long.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.hpp"
#include "measuring/job_file.hpp"
#include "measuring/measure_request.hpp"
#include "shell/context.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::measuring {

// The name of the script message handler the measuring page posts to.
inline constexpr const char* kMeasureHandlerName = "pelloryMeasure";
// The measuring page, a page of the embedded front end.
inline constexpr std::string_view kMeasurePage = "/measure.html";
// Where a measuring or document page reads the file of its job on the app-local origin: this and
// the file's own token. Nothing of the embedded front end lies under it.
inline constexpr std::string_view kJobFilePrefix = "/measured-file/";

// How a measuring view's web process ended.
enum class ProcessEnd { kCrashed, kOutOfMemory, kEnded };

// A job as a measuring page gets it.
struct JobOrder {
  std::uint64_t id = 0;
  MeasureRequest request;
};

// What a measuring page sent.
struct PageMessage {
  enum class Kind {
    kReady,     // it asks for its job
    kProgress,  // it is still at work
    kResult,    // `text` is its answer, a JSON text
    kFailure,   // `text` is the reason the file could not be measured
  };
  Kind kind = Kind::kProgress;
  std::uint64_t job = 0;  // the job it is about (none for kReady)
  std::string text;
};

// One hidden view; destroying this object ends its web process and closes it (later, on the
// main thread).
class MeasureView {
 public:
  virtual ~MeasureView() = default;
  // Main thread. Gives the page this job when it asks for one (at once when it already asks),
  // and serves it the job's file, opened by the host, once, to this view's page alone.
  virtual void hand(const JobOrder& job, JobFile file) = 0;
  // The resident memory of the view's web process, when it is known.
  virtual std::optional<std::uint64_t> resident_bytes() const { return std::nullopt; }
};

class MeasureViews {
 public:
  using MessageSink = std::function<void(PageMessage message)>;
  using EndSink = std::function<void(ProcessEnd end)>;

  virtual ~MeasureViews() = default;
  // Main thread. A new view loading the measuring page in a web process of its own; what its
  // page sends goes to `heard`, and the end of its web process (or a page that could not load)
  // to `ended`. Either may destroy the view.
  virtual Result<std::unique_ptr<MeasureView>> open(MessageSink heard, EndSink ended) = 0;
  // Main thread: runs `work` on the main thread after `delay`. Any thread for a zero delay.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The platform's measuring views: they serve the embedded front end of `context` and, to each
// view, its job's file; each web process is held to `limit`.
std::unique_ptr<MeasureViews> create_measure_views(const shell::Context& context,
                                                   shell::MemoryLimit limit);

}  // namespace pellory::measuring
