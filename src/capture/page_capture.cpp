/*
 * Runs captures in hidden windows, a limited number at once, and turns the text each one sends
 * into a JSON answer or an error. A call's address is checked on the caller's thread; the call
 * then goes through dispatch to the main thread, queues, and starts when a slot is free. The
 * window's sinks and the deadline timers share one Session per capture, and whichever ends it does
 * so through settle, which closes the window, frees the slot, passes the text on to be decoded and
 * starts the next call. Queue, count and sessions have no lock and rely on staying on the main
 * thread.
 */
#include "capture/page_capture.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "capture/capture_script.hpp"

namespace pellory::capture {

namespace {

using nlohmann::json;

std::atomic<std::uint64_t> capture_count{0};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Owns a string that curl_url_get allocated; curl_free accepts null, so a failed get needs no
// special case. It must not be copied, as both copies would free the same text.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

std::string url_error_text(CURLUcode code) {
  const char* text = curl_url_strerror(code);
  return text ? text : "the address could not be read";
}

// A JSON text field of the captured page, or the reader's complaint about it.
Result<std::string> text_field(const json& value, std::string_view name) {
  // The type is tested first because get<std::string> throws on any other type.
  if (!value.is_string()) {
    return fail("invalid type: " + std::string(value.type_name()) + " for field `" +
                std::string(name) + "`, expected a string");
  }
  return value.get<std::string>();
}

}  // namespace

json to_json(const CapturedPage& page) {
  return json{{"url", page.url}, {"html", page.html}};
}

// The scheme an address starts with, lower-cased, as a web URL parser reads it: a letter, then
// letters, digits, "+", "-" or ".", up to the first ":"; leading spaces and controls are
// skipped as that parser skips them. Nothing when the address has no scheme.
std::optional<std::string> leading_scheme(std::string_view url) {
  std::size_t at = 0;
  // Without the cast, bytes above 0x7f would be negative where char is signed and would be skipped
  // as controls.
  while (at < url.size() && static_cast<unsigned char>(url[at]) <= ' ')
    ++at;
  std::string scheme;
  for (; at < url.size() && url[at] != ':'; ++at) {
    const char c = url[at];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter and later ones may be digits or signs. In
    // "example.com/a" the slash ends the reading with no scheme.
    if (!letter && (scheme.empty() || !other)) return std::nullopt;
    scheme += static_cast<char>(letter ? (c | 0x20) : c);
  }
  if (at == url.size() || scheme.empty()) return std::nullopt;
  return scheme;
}

// Any syntactically valid scheme parses, so that ftp and file addresses get our own refusal
// rather than the parser's; so do addresses without "//" (javascript:, mailto:, data:), which
// the parser below would refuse for their slashes.
Result<std::string> checked_address(std::string_view url) {
  // A host and port without a scheme is caught here too: "localhost:8080" reads as the scheme
  // "localhost" and gets kNotWebText.
  if (const auto scheme = leading_scheme(url); scheme && *scheme != "http" && *scheme != "https") {
    return fail(std::string(kNotWebText));
  }
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail("the address could not be read");
  const std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl does not handle parse, and CURLU_URLENCODE
  // encodes characters such as spaces. No flag supplies a missing scheme, so "example.com" fails
  // here with the parser's error.
  const CURLUcode set = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (set != CURLUE_OK) return fail(url_error_text(set));
  CurlText scheme;
  if (const CURLUcode got = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0);
      got != CURLUE_OK) {
    return fail(url_error_text(got));
  }
  const std::string_view name(scheme.text);
  // Tested again on the parser's own reading, since leading_scheme may have found nothing to
  // judge.
  if (name != "http" && name != "https") return fail(std::string(kNotWebText));
  CurlText whole;
  if (const CURLUcode got = curl_url_get(parsed.get(), CURLUPART_URL, &whole.text, 0);
      got != CURLUE_OK) {
    return fail(url_error_text(got));
  }
  return std::string(whole.text);
}

std::optional<std::string> refused_page_answer(unsigned status, std::string_view mime_type) {
  // Status 0 passes, so an answer without an HTTP status is judged by its type alone.
  if (status != 0 && (status < 200 || status > 299)) {
    return std::string(kHttpStatusText) + std::to_string(status);
  }
  std::string type;
  for (const char c : mime_type)
    type += static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  // The whole type must match, so mime_type has to come without parameters: "text/html;
  // charset=utf-8" would be refused.
  if (type == "text/html" || type == "application/xhtml+xml") return std::nullopt;
  return std::string(kNotAPageText) + (type.empty() ? "of no type" : type);
}

Result<CapturedPage> decode_page(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value, which the next line turns into an
  // error.
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("the captured page is not valid JSON");
  json url;
  json html;
  if (value.is_object()) {
    // Both keys are looked for first because operator[] on a const object requires the key to
    // exist.
    if (!value.contains("url")) return fail("missing field `url` in struct CapturedPage");
    if (!value.contains("html")) return fail("missing field `html` in struct CapturedPage");
    url = value["url"];
    html = value["html"];
  } else if (value.is_array() && value.size() == 2) {
    url = value[0];
    html = value[1];
  } else {
    return fail("invalid type: " + std::string(value.type_name()) +
                ", expected struct CapturedPage with 2 elements");
  }
  auto url_text = text_field(url, "url");
  if (!url_text) return url_text.error();
  auto html_text = text_field(html, "html");
  if (!html_text) return html_text.error();
  return CapturedPage{std::move(url_text).value(), std::move(html_text).value()};
}

Result<json> decode_article(std::string_view text) {
  // Not const, so that the article can be moved into the answer below. Keys other than `url` and
  // `article` are left behind.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("the captured page is not valid JSON");
  if (!value.is_object()) {
    return fail("invalid type: " + std::string(value.type_name()) + ", expected an article");
  }
  if (!value.contains("url")) return fail("missing field `url` in the captured article");
  auto url = text_field(value["url"], "url");
  if (!url) return url.error();
  if (!value.contains("article") || !value["article"].is_object()) {
    return fail("missing object `article` in the captured article");
  }
  return json{{"url", std::move(url).value()}, {"article", std::move(value["article"])}};
}

std::string next_label() {
  // Relaxed order is enough: fetch_add alone makes each number unique, and no other data is
  // published through the counter.
  return std::string(kLabelPrefix) +
         std::to_string(capture_count.fetch_add(1, std::memory_order_relaxed));
}

std::chrono::milliseconds deadline_from_environment() {
  const char* value = std::getenv(kDeadlineVariable);
  if (!value) return kDeadline;
  const std::string_view text(value);
  long long ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole value must be a positive number: an empty value, "0", "-5" and "500ms" all leave
  // kDeadline in force. "2000" gives 2 s, while "45000" is cut to 30 s by the min below.
  if (error != std::errc() || end != text.data() + text.size() || ms <= 0) return kDeadline;
  return std::min(kDeadline, std::chrono::milliseconds(ms));
}

// The state of one running capture. Deadline timers hold it strongly, so it lives on after
// settling until its last timer has run; `settled` is what marks it as ended.
struct PageCapture::Session {
  Session(Reading read_as, shell::ReplyPtr answer, std::size_t max_bytes)
      : reading(read_as), reply(std::move(answer)), chunks(max_bytes) {}
  Reading reading;
  shell::ReplyPtr reply;
  ChunkBuffer chunks;
  std::unique_ptr<CaptureView> view;
  bool settled = false;
  unsigned deadlines = 0;  // only the latest deadline armed ends the capture
  bool reader_announced = false;
};

PageCapture::PageCapture(CaptureViews& views, std::chrono::milliseconds deadline,
                         std::size_t max_page_bytes, HeldArticles* held, Dispatch read_off_main)
    : views_(views),
      deadline_(deadline),
      max_page_bytes_(max_page_bytes),
      held_(held),
      read_off_main_(std::move(read_off_main)),
      alive_(std::make_shared<bool>(true)) {}

// Dispatched calls and timers hold their own copy of this flag, so they can still read it once the
// object is gone. It is a plain bool, so destruction must happen on the thread that runs them.
PageCapture::~PageCapture() {
  *alive_ = false;
}

void PageCapture::capture(const std::string& url, shell::ReplyPtr reply, const Dispatch& dispatch,
                          Reading reading, std::optional<std::string> html) {
  auto address = checked_address(url);
  if (!address) return reply->fail(address.error().message);
  dispatch([this, alive = alive_,
            call = Waiting{std::move(address).value(), std::move(html), reading,
                           std::move(reply)}]() mutable {
    // The flag is read before `this` is touched.
    if (*alive) enqueue(std::move(call));
  });
}

void PageCapture::enqueue(Waiting call) {
  // Running captures do not count here: with two running and 32 waiting, the next call is refused.
  if (waiting_.size() >= kMaxWaitingCaptures) return call.reply->fail(std::string(kBusyText));
  waiting_.push_back(std::move(call));
  // Even a call that can start at once goes through the queue, which keeps calls in order.
  start_waiting();
}

void PageCapture::start_waiting() {
  while (running_ < kMaxCapturesAtOnce && !waiting_.empty()) {
    // The call is moved out and popped before start, because a window that fails to open makes
    // start settle at once, and settle calls this method again. The loop reads running_ and
    // waiting_ afresh each time for the same reason.
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    start(std::move(next));
  }
}

void PageCapture::start(Waiting call) {
  auto session = std::make_shared<Session>(call.reading, std::move(call.reply), max_page_bytes_);
  // Counted before the window opens, since settle takes one off even when opening fails.
  ++running_;
  // The session owns the window, so a strong pointer in the window's own sinks could keep both
  // alive forever.
  const std::weak_ptr<Session> weak = session;
  auto take_chunk = [this, weak](std::string_view chunk) {
    auto held = weak.lock();
    if (!held || held->settled) return;  // pieces after the end change nothing
    if (chunk == kReadingAddress) {
      // Only an article capture has a reader to wait for, and it is announced once.
      if (held->reading == Reading::kArticle && !held->reader_announced) {
        held->reader_announced = true;
        // The new deadline replaces the first one and runs from the announcement: a reader
        // announced after 12 s has until 192 s. Announcements sent again do not extend it.
        arm_deadline(held, kReadingDeadline);
      }
      return;
    }
    ChunkBuffer::Outcome outcome = held->chunks.receive(chunk);
    if (outcome.kind == ChunkBuffer::Outcome::Kind::kWhole) {
      settle(held, std::move(outcome.pieces));
    }
    if (outcome.kind == ChunkBuffer::Outcome::Kind::kTooLarge) {
      settle(held, fail(std::string(kTooLargeText)));
    }
  };
  // A page that cannot load ends the capture at once rather than at the deadline.
  auto take_failure = [this, weak](std::string reason) {
    if (auto held = weak.lock()) settle(held, fail(std::move(reason)));
  };
  auto view = views_.open(next_label(), call.address, std::move(call.html), call.reading,
                          std::move(take_chunk), std::move(take_failure));
  if (!view) return settle(session, view.error());
  session->view = std::move(view).value();
  // Armed only once the window is open, so time spent in the queue does not count.
  arm_deadline(session, deadline_);
}

void PageCapture::arm_deadline(const std::shared_ptr<Session>& session,
                               std::chrono::milliseconds delay) {
  // Timers are not cancelled but outdated: the first is number 1, the reader's is number 2, and
  // when timer 1 fires it finds 2 and does nothing.
  const unsigned armed = ++session->deadlines;
  views_.after(delay, [this, alive = alive_, session, armed] {
    if (!*alive || session->deadlines != armed) return;
    // The window is gone if the capture has already settled; this test avoids the null, and settle
    // then ignores the call.
    const bool arrived = !session->view || session->view->page_arrived();
    settle(session, fail(std::string(arrived ? kTimeoutText : kSiteTimeoutText)));
  });
}

namespace {

// The answer of a capture's whole text: its page, or for an article capture its article.
void answer_text(Reading reading, Result<Pieces> pieces, HeldArticles* held, shell::Reply& reply) {
  if (!pieces) return reply.fail(pieces.error().message);
  const std::string text = joined(pieces.value());
  pieces.value() = Pieces();  // the page is held once, not twice, while it is read
  if (reading == Reading::kArticle) {
    auto article = decode_article(text);
    // Without `held` the Markdown stays in the answer. A failed hold lands in the same variable,
    // so the next line reports either error.
    if (article && held) article = hold_markdown(std::move(article).value(), *held);
    if (!article) return reply.fail(article.error().message);
    return reply.ok(std::move(article).value());
  }
  auto page = decode_page(text);
  if (!page) return reply.fail(page.error().message);
  reply.ok(to_json(page.value()));
}

}  // namespace

// The first outcome wins; the window goes before the answer, whatever the outcome.
void PageCapture::settle(const std::shared_ptr<Session>& session, Result<Pieces> pieces) {
  if (session->settled) return;
  // Set before the window is closed, so anything that closing sets off finds the capture already
  // ended.
  session->settled = true;
  session->view.reset();
  --running_;
  // The work captures neither `this` nor the session, so it can run on another thread and outlast
  // both. The HeldArticles behind the raw pointer must still exist when it runs.
  auto answer = [reading = session->reading, reply = session->reply, held = held_,
                 pieces = std::move(pieces)]() mutable {
    answer_text(reading, std::move(pieces), held, *reply);
  };
  if (read_off_main_) {
    read_off_main_(std::move(answer));
  } else {
    answer();
  }
  // The slot is already free, so with read_off_main_ the next capture need not wait for this text
  // to be decoded.
  start_waiting();
}

}  // namespace pellory::capture
