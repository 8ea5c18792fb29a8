#pragma once

// The `measure_document` command: a file of the data folder is measured (a document's text,
// parts, title and cover, or a PDF's first-page picture; a text file's words; a recording's
// playing time, tags, cover and waveform) in a hidden measuring view, whose web process is none
// of the user's windows', and the page's answer is passed on once checked. A file that makes the
// measuring process run out of memory, crash, hang or dawdle ends only that process: its call
// fails with a reason in Pellory's words, and no other file's measuring is touched. A recording
// whose process stopped or fell silent is measured once more in a fresh process before its call
// fails: the media engine may hang on its own (a pipeline that deadlocks as it starts) where
// the file is not to blame, and the next try meets nothing of it.
//
// At most kViewsAtOnce views exist, each measuring one job at a time; later calls wait their
// turn in call order. The host opens the job's file (confined to the data folder) before the
// view's page may read it. A view whose job went well stays, warm, for the next one, and goes
// once it has been idle for a while, or at once when its file was large; a view whose job failed
// in any way goes at once, its process with it, so that nothing a file left behind meets the
// next one. Each job is bounded by the host's clock, outside the measuring process: its page
// must be heard from at least every kSilenceBound (its main thread turns), and the job ends by
// kJobBound whatever it hears.
//
// The service runs on the main thread (the dispatcher's handler, the views' sinks and timers);
// a job's file is opened, and its answer checked, off it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measuring/measure_request.hpp"
#include "measuring/measure_views.hpp"
#include "shell/commands.hpp"

namespace pellory::measuring {

// As many documents are measured at once as the page measured before: many files dropped
// together wait their turn rather than each start a process (tens of megabytes) at once.
inline constexpr std::size_t kViewsAtOnce = 2;
// Calls beyond this many waiting are refused: a drop of thousands of files still fits.
inline constexpr std::size_t kMaxWaiting = 4096;
// The page says it is at work every second while its main thread turns. Silent this long, its
// main thread is held by the file (a drawing that never ends, a loop), where neither its own
// timers nor WebKit's memory checks run; twice the page's own bound on a stalled reading, whose
// reason is the more telling when its timers still run.
inline constexpr std::chrono::seconds kSilenceBound{30};
// Beyond the ten minutes the page's reader allows a PDF that keeps progressing, with room for
// starting the process and reading the file.
inline constexpr std::chrono::minutes kJobBound{12};
// A warm view idle this long goes, and what it held is given back: files dropped one after
// another meanwhile are measured without starting a process each (starting one costs about a
// second on a busy machine, a small document a fraction of that).
inline constexpr std::chrono::seconds kIdleBound{60};
// A view whose file was larger than this goes after its job rather than stay warm: its process
// holds what measuring the file took (measured: three times the file) until its garbage is
// collected, and such a file takes many seconds to measure, beside which starting the next
// process is little.
inline constexpr std::uint64_t kWarmFileBytes = 16 * 1024 * 1024;
// A process that holds more than this once its file is done goes rather than stay warm: what a
// heavy file left in it is given back at once, and a small process starts the next.
inline constexpr std::uint64_t kWarmMemoryBytes = 320ull * 1024 * 1024;

inline constexpr std::string_view kBusyText = "Too many files are waiting to be measured";
inline constexpr std::string_view kOutOfMemoryText =
    "Measuring stopped because the file needed more memory than Pellory gives one file";
// A crash, or a kill from outside (which the engine cannot tell from a crash).
inline constexpr std::string_view kStoppedText = "Measuring the file stopped unexpectedly";
std::string silence_text(std::chrono::seconds bound);
std::string too_long_text(std::chrono::minutes bound);

// The reason a call fails with when its view's process ended so.
std::string_view end_reason(ProcessEnd end);

struct MeasuringBounds {
  std::chrono::seconds silence = kSilenceBound;
  std::chrono::minutes job = kJobBound;
  std::chrono::seconds idle = kIdleBound;
  std::size_t views_at_once = kViewsAtOnce;
  std::size_t max_waiting = kMaxWaiting;
  std::size_t max_answer_bytes = 0;  // 0: the answer's own bound (measured_answer.hpp)
  std::uint64_t warm_file_bytes = kWarmFileBytes;
  std::uint64_t warm_memory_bytes = kWarmMemoryBytes;
};

// Opens a job's file for its measuring page (see job_file.hpp), a file of at most `max_bytes`;
// called off the main thread.
using JobFileOpener =
    std::function<Result<JobFile>(std::string_view relative, std::uint64_t max_bytes)>;

class DocumentMeasuring {
 public:
  using Clock = std::chrono::steady_clock;
  using Dispatch = std::function<void(std::function<void()>)>;

  // `off_main` runs the opening of a job's file and the check of its answer on another thread
  // (inline when not given); `now` is the clock the bounds are kept by.
  DocumentMeasuring(MeasureViews& views, JobFileOpener open_file, Dispatch off_main = {},
                    MeasuringBounds bounds = {},
                    std::function<Clock::time_point()> now = Clock::now);
  ~DocumentMeasuring();
  DocumentMeasuring(const DocumentMeasuring&) = delete;
  DocumentMeasuring& operator=(const DocumentMeasuring&) = delete;

  // Main thread: measures the checked request and answers `reply` once, with the page's answer
  // or the reason it could not be had.
  void measure(MeasureRequest request, shell::ReplyPtr reply);
  // Main thread: starts a view ahead of files about to come, unless one is ready or at work.
  void prepare();

  // How many views exist now (warm or at work), for tests and benchmarks.
  std::size_t views() const { return slots_.size(); }

 private:
  struct Running;
  struct Slot;
  struct Waiting {
    MeasureRequest request;
    shell::ReplyPtr reply;
    bool retried = false;  // a recording measured once more after its process failed
  };
  using SlotPtr = std::shared_ptr<Slot>;

  void pump();
  Result<SlotPtr> open_slot();
  void assign(const SlotPtr& slot, Waiting call);
  void opened(const SlotPtr& slot, std::uint64_t job, Result<JobFile>& file);
  void run_off_main(std::function<void()> work);
  void heard(const SlotPtr& slot, PageMessage message);
  void ended(const SlotPtr& slot, ProcessEnd end);
  void watch(const SlotPtr& slot, std::uint64_t job, std::chrono::milliseconds delay);
  void check_bounds(const SlotPtr& slot, std::uint64_t job);
  void answered(const SlotPtr& slot, std::string text);
  void checked(const SlotPtr& slot, std::uint64_t job, std::string& answer,
               const std::optional<std::string>& refusal);
  void rest(const SlotPtr& slot);
  // The view goes, its process with it, then the call (if any) fails with `reason`; with
  // `retry`, a recording not yet tried again waits, first in line, for a fresh view instead.
  void fail_and_recycle(const SlotPtr& slot, std::string reason, bool retry = false);
  void drop(const SlotPtr& slot);

  MeasureViews& views_;
  JobFileOpener open_file_;
  Dispatch off_main_;
  MeasuringBounds bounds_;
  std::function<Clock::time_point()> now_;
  // Main thread only.
  std::deque<Waiting> waiting_;
  std::vector<SlotPtr> slots_;
  std::uint64_t next_job_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace pellory::measuring
