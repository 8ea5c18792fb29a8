#pragma once

// The reader's documents, each read in a document process of its own: a window opens a document
// of the data folder (`open_reader_document`), asks it for what it shows (a PDF's page drawn at
// the width shown with its text runs and links, a book's contents and chapters:
// `reader_document_ask`) and closes it when the reader leaves (`close_reader_document`). The
// document page in that process parses the document; the window only ever gets checked JSON.
//
// A document whose process runs out of memory, crashes, is killed, falls silent or takes too
// long over an ask ends only that process: every ask it owes fails with the reason, and the
// window that opened it hears the reason (`tell_ended`), so that its reader says why in the
// document's place and may open it again. Each document is bounded by the host's clock, outside
// its process, by its work, not by the time it waits: while it is open its page must be heard
// from at least every `silence`, and each ask answered within `ask` of when the page started on
// it (the page says so: it draws a PDF's pages one at a time, and an ask waiting its turn behind
// others is not at work yet). An ask not yet started fails only once the document has made no
// progress (started or answered no ask) for `ask` since it was asked: on a busy machine every
// page takes longer, but an honest document goes on starting and answering them.
//
// A process whose document was closed stays, warm, for the next document opened (starting one
// costs about a second on a busy machine), unless it holds more than kWarmMemoryBytes or its file
// was large; one that failed goes at once. `prepare` starts one ahead of a document the reader
// may open soon. The service runs on the main thread; files are opened, and answers checked,
// off it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measuring/document_measuring.hpp"
#include "measuring/reading_views.hpp"
#include "shell/commands.hpp"

namespace pellory::measuring {

// Whatever its page does, a document's page says every second that it is at work while its
// main thread turns; silent this long, its main thread is held by the file (a drawing that never
// ends, a loop), where neither its own timers nor WebKit's memory checks run.
inline constexpr std::chrono::seconds kReadingSilenceBound{15};
// The longest the work of one ask may take, from when the page starts on it: far beyond the
// seconds the largest honest page or chapter takes on a busy machine, well within the patience
// of someone waiting for a page.
inline constexpr std::chrono::seconds kReadingAskBound{45};
// A warm process idle this long goes, and what it held is given back.
inline constexpr std::chrono::seconds kReadingIdleBound{60};
// Document processes at once: a document open in the reader, one closed but warm, one ready.
inline constexpr std::size_t kReadingViewsAtOnce = 3;
// Asks one document may owe at once: the pages near the view and a few chapters, many times.
inline constexpr std::size_t kMaxAsksWaiting = 256;
// The most an answer may hold: a chapter of pictures at reading size, or a page's text.
inline constexpr std::size_t kMaxReadingAnswerBytes = 96 * 1024 * 1024;

inline constexpr std::string_view kReadingOutOfMemoryText =
    "Reading the document stopped because it needed more memory than Pellory gives one document";
inline constexpr std::string_view kReadingStoppedText = "Reading the document stopped unexpectedly";
inline constexpr std::string_view kNoSuchDocumentText = "The document is no longer open";
inline constexpr std::string_view kTooManyDocumentsText = "Too many documents are open";
inline constexpr std::string_view kTooManyAsksText = "The document has too much to answer at once";
inline constexpr std::string_view kUnreadableReadingText =
    "Reading the document gave back something Pellory could not read";
inline constexpr std::string_view kNotReadTypeText = "only PDF and EPUB documents are read, not ";
std::string reading_silence_text(std::chrono::seconds bound);
std::string reading_too_long_text(std::chrono::seconds bound);
std::string reading_answer_too_large_text();

// The reason a document ends with when its process ended so.
std::string_view reading_end_reason(ProcessEnd end);

struct ReadingBounds {
  std::chrono::seconds silence = kReadingSilenceBound;
  std::chrono::seconds ask = kReadingAskBound;
  std::chrono::seconds idle = kReadingIdleBound;
  std::size_t views_at_once = kReadingViewsAtOnce;
  std::size_t max_asks = kMaxAsksWaiting;
  std::uint64_t warm_memory_bytes = kWarmMemoryBytes;
  std::uint64_t warm_file_bytes = kWarmFileBytes;
};

// Opens a document's file for its document page (see job_file.hpp): a file of at most
// `max_bytes`; called off the main thread.
using ReadingFileOpener =
    std::function<Result<JobFile>(std::string_view relative, std::uint64_t max_bytes)>;

// A PDF is read a range at a time, as its pages need: its size costs nothing but what its pages
// hold, which are bounded one by one. A book is an archive read whole, within the measuring bound.
inline constexpr std::uint64_t kMaxReadPdfBytes = std::uint64_t{1} << 40;

inline constexpr std::string_view kFileNotReadText = "The card's file could not be read";
std::string reading_file_too_large_text();

// A call to open a document for the reader: which file (relative to the data folder), read as
// which type.
struct ReadingRequest {
  std::string path;
  std::string type;  // "pdf" or "epub"
};

// The call's arguments checked: the path's form (whether it is inside the data folder is decided
// when the file is opened) and the type.
Result<ReadingRequest> checked_reading(std::string_view path, std::string_view type);

class ReaderDocuments {
 public:
  using Clock = std::chrono::steady_clock;
  using Dispatch = std::function<void(std::function<void()>)>;
  // Tells the window `window` that the document `token` ended, and why.
  using EndedSink =
      std::function<void(const std::string& window, const std::string& token, std::string reason)>;
  // Whether the window's page still hears of its documents' ends: a page that ended, and the
  // page loaded in its place, do not, and the documents it left are closed.
  using WindowHears = std::function<bool(const std::string& window)>;

  ReaderDocuments(ReadingViews& views, ReadingFileOpener open_file, EndedSink tell_ended,
                  WindowHears window_hears = {}, Dispatch off_main = {}, ReadingBounds bounds = {},
                  std::function<Clock::time_point()> now = Clock::now);
  ~ReaderDocuments();
  ReaderDocuments(const ReaderDocuments&) = delete;
  ReaderDocuments& operator=(const ReaderDocuments&) = delete;

  // Main thread. Opens the document for `window` (closing the one it had open) and answers
  // `{token}` once its file is open and handed to a document process, or why not.
  void open(const std::string& window, ReadingRequest request, shell::ReplyPtr reply);
  // Main thread. Passes the window's ask (a JSON object) to its document; answers with the
  // document page's JSON, or the reason there is none.
  void ask(const std::string& window, const std::string& token, std::string ask,
           shell::ReplyPtr reply);
  // Main thread. The window is done with the document; its process stays warm or goes.
  void close(const std::string& window, const std::string& token);
  // Main thread. The window's page is gone: its documents are closed.
  void window_gone(const std::string& window);
  // Main thread. Starts a process ahead of a document the reader may open, unless one exists.
  void prepare();

  // How many views exist now (warm, ready or reading), for tests and benchmarks.
  std::size_t views() const { return slots_.size(); }

 private:
  struct Slot;
  struct Document;
  struct Pending;
  using SlotPtr = std::shared_ptr<Slot>;

  SlotPtr idle_slot();
  SlotPtr open_slot();
  void opened(const SlotPtr& slot, std::uint64_t session, Result<JobFile>& file);
  void heard(const SlotPtr& slot, DocumentMessage message);
  void started(const SlotPtr& slot, std::uint64_t id);
  void ended(const SlotPtr& slot, ProcessEnd end);
  void answered(const SlotPtr& slot, DocumentMessage message);
  void watch(const SlotPtr& slot, std::uint64_t session, std::chrono::milliseconds delay);
  void check_bounds(const SlotPtr& slot, std::uint64_t session);
  // The slot's document ends with `reason`: its asks fail, its window hears, the view goes.
  void fail(const SlotPtr& slot, std::string reason);
  void rest(const SlotPtr& slot);
  void drop(const SlotPtr& slot);
  void run_off_main(std::function<void()> work);
  SlotPtr slot_of(const std::string& window, const std::string& token) const;

  ReadingViews& views_;
  ReadingFileOpener open_file_;
  EndedSink tell_ended_;
  WindowHears window_hears_;
  Dispatch off_main_;
  ReadingBounds bounds_;
  std::function<Clock::time_point()> now_;
  // Main thread only.
  std::vector<SlotPtr> slots_;
  std::uint64_t next_session_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace pellory::measuring
