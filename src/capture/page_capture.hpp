#pragma once

// The `capture_page` and `capture_article` commands: load a web address in a hidden capture
// window of its own web context (no bridge, none of our schemes), let the injected capture
// script wait until the page's text has settled, and answer the page's final HTML as
// {url, html}, or the article the front end's reader extracted from it in that window's own
// web process as {url, article}. `fetch_article` reads a page fetched by a plain request the
// same way: its HTML is loaded into a capture window with the address as its base and the
// page's own scripts off, so that its article, too, is read outside the front end's thread.
//
// The service runs on the main thread once the call has been checked: at most
// kMaxCapturesAtOnce windows exist at a time and later calls wait their turn in call order;
// each capture ends with the first whole page text, a refusal, or its deadline, and its window
// is always closed before the answer goes out. Nothing waits on a thread meanwhile.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_chunks.hpp"
#include "capture/capture_reading.hpp"
#include "capture/held_articles.hpp"
#include "lib/result.hpp"
#include "shell/commands.hpp"

namespace pellory::capture {

inline constexpr std::string_view kScheme = "pellory-capture";
inline constexpr std::string_view kLabelPrefix = "capture-";
inline constexpr std::string_view kWindowTitle = "Pellory";
// A page that has not sent its text by then is not coming: the script itself sends after 12 s.
inline constexpr std::chrono::milliseconds kDeadline{30'000};
// Once the capture script announces the article reader, the capture may take this much longer:
// reading a page of several megabytes takes tens of seconds on a busy machine.
inline constexpr std::chrono::milliseconds kReadingDeadline{180'000};
// Each capture is a web process of its own; the front end asks for two at most, and other
// callers wait their turn rather than open more.
inline constexpr std::size_t kMaxCapturesAtOnce = 2;
// Calls beyond this many waiting are refused: no page of ours has a reason to queue more.
inline constexpr std::size_t kMaxWaitingCaptures = 32;
// Tests shorten the deadline through this variable (milliseconds; it can only shorten it).
inline constexpr const char* kDeadlineVariable = "PELLORY_CAPTURE_DEADLINE_MS";

inline constexpr std::string_view kNotWebText = "Only web addresses can be captured";
inline constexpr std::string_view kTimeoutText = "The page did not finish loading in time";
// The deadline came before the site had sent its page whole (no answer, or a body that stopped
// coming): a plain request of the same page would wait on the same site, so none follows.
inline constexpr std::string_view kSiteTimeoutText = "The site did not answer in time";
inline constexpr std::string_view kBusyText = "Too many pages are waiting to be captured";
inline constexpr std::string_view kNotAPageText = "The address answered with a file, not a page: ";
inline constexpr std::string_view kHttpStatusText = "The page answered HTTP ";
// A capture window's web process ended before the page was sent: the capture fails with why.
inline constexpr std::string_view kProcessCrashedText = "The page's web process crashed";
inline constexpr std::string_view kProcessOutOfMemoryText = "The page used too much memory";
inline constexpr std::string_view kProcessEndedText = "The page's web process was ended";

struct CapturedPage {
  std::string url;
  std::string html;
};
nlohmann::json to_json(const CapturedPage& page);

// The address as the capture window loads it, or the URL parser's description of the problem,
// or kNotWebText for an address that parses but is not http or https.
Result<std::string> checked_address(std::string_view url);

// Why the top document's own answer cannot be captured: an HTTP status outside 200-299 (an
// error page is not the page) or a type other than HTML (a file the view would show or drop).
// Nothing when it is a page.
std::optional<std::string> refused_page_answer(unsigned status, std::string_view mime_type);

// The page from the text the capture script sent: a JSON object (or a two-element array) with
// the text fields `url` and `html`; other keys are ignored.
Result<CapturedPage> decode_page(std::string_view text);

// The article from the text the capture script sent: a JSON object with the text field `url`
// and the object `article`, answered as {url, article}. The article is the captured page's
// data: the front end checks its fields before it uses any.
Result<nlohmann::json> decode_article(std::string_view text);

// "capture-" and the next value of the process-wide counter (0 first).
std::string next_label();

// The deadline, shortened by kDeadlineVariable when it holds a smaller positive number.
std::chrono::milliseconds deadline_from_environment();

// A hidden capture window; destroying this object closes it (later, on the main thread).
class CaptureView {
 public:
  virtual ~CaptureView() = default;
  // Whether the page the window loads has arrived whole from its site, so that a capture that
  // still has no text at its deadline is held up by the page rather than by the site.
  virtual bool page_arrived() const { return true; }
};

// The platform side: hidden windows in the capture web context, and a main-thread timer.
class CaptureViews {
 public:
  // Called on the main thread with the address of every navigation to the capture scheme.
  using ChunkSink = std::function<void(std::string_view address)>;
  // Called on the main thread when the page cannot be captured: its load failed, it answered
  // with an error status or a file, or the window's web process ended.
  using FailureSink = std::function<void(std::string reason)>;

  virtual ~CaptureViews() = default;
  // Main thread. Opens a never-shown, unfocused window titled kWindowTitle that loads `url`
  // (or, given `html`, shows that HTML with `url` as its base address and none of its scripts
  // running; the text is taken, not copied, since copying megabytes here would hold up every
  // window) with the capture script (and for kArticle the article reader) in its top frame;
  // its navigations to the capture scheme are cancelled and handed to `sink`; a page that
  // cannot be captured is reported to `failed`.
  virtual Result<std::unique_ptr<CaptureView>> open(const std::string& label,
                                                    const std::string& url,
                                                    std::optional<std::string> html,
                                                    Reading reading, ChunkSink sink,
                                                    FailureSink failed) = 0;
  // Main thread: runs `work` on the main thread after `delay`.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The platform's capture windows; `article_reader` is the script kArticle captures run.
std::unique_ptr<CaptureViews> create_capture_views(std::string article_reader);

class PageCapture {
 public:
  using Dispatch = std::function<void(std::function<void()>)>;

  // With `held`, an article's Markdown stays there and the answer carries its capture id.
  // With `read_off_main`, a captured text is joined, decoded and answered on the thread it runs
  // its work on: a page of megabytes takes long enough to hold up every window's drawing.
  PageCapture(CaptureViews& views, std::chrono::milliseconds deadline,
              std::size_t max_page_bytes = kMaxPageBytes, HeldArticles* held = nullptr,
              Dispatch read_off_main = {});
  ~PageCapture();
  PageCapture(const PageCapture&) = delete;
  PageCapture& operator=(const PageCapture&) = delete;

  // Any thread: checks the address and answers its problem at once; otherwise the capture
  // starts on the main thread (reached through `dispatch`) when its turn comes. With `html`,
  // the window shows that page as if it came from the address instead of loading it.
  void capture(const std::string& url, shell::ReplyPtr reply, const Dispatch& dispatch,
               Reading reading = Reading::kPage, std::optional<std::string> html = std::nullopt);

 private:
  struct Session;
  struct Waiting {
    std::string address;
    std::optional<std::string> html;
    Reading reading;
    shell::ReplyPtr reply;
  };
  void enqueue(Waiting call);
  void start_waiting();
  void start(Waiting call);
  void arm_deadline(const std::shared_ptr<Session>& session, std::chrono::milliseconds delay);
  void settle(const std::shared_ptr<Session>& session, Result<Pieces> pieces);

  CaptureViews& views_;
  std::chrono::milliseconds deadline_;
  std::size_t max_page_bytes_;
  HeldArticles* held_;
  Dispatch read_off_main_;
  // Main thread only.
  std::deque<Waiting> waiting_;
  std::size_t running_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace pellory::capture
