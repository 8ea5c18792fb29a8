#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/file_calls.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/memory_stream.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"
#include "shell/plugins/asset_protocol.hpp"
#include "shell/plugins/read_gate.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using shell::plugins::AssetAnswer;

// At most kMaxAnswersAtOnce requests are being answered (the file opened, checked and its
// answer made ready on a worker thread); a request beyond waits in line until one of them has
// been handed to the web view. The place is not held while the web view reads the body: a
// paused video may keep its answer open for as long as it likes, and must not hold up others.
class AnswerPlaces {
 public:
  // Runs `start` now when a place is free, else when one frees up.
  void take(GTask* task) {
    {
      std::lock_guard lock(mutex_);
      if (open_ >= shell::plugins::kMaxAnswersAtOnce) {
        waiting_.push_back(task);
        return;
      }
      ++open_;
    }
    start(task);
  }
  // An answer is done: its place goes to the first waiting request, if any.
  void give_back() {
    GTask* next = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --open_;
        return;
      }
      next = waiting_.front();
      waiting_.pop_front();
    }
    start(next);
  }

 private:
  static void start(GTask* task);

  std::mutex mutex_;
  std::size_t open_ = 0;
  std::deque<GTask*> waiting_;
};

// The reads of the streamed answers of one web view pass through one gate (see ReadGate): a
// read it admits goes to a worker thread at once, the others wait in line until a mark's answer
// says the page has taken what was handed before. The marks go the way the pieces go, as a
// request to the view's page: WebKit keeps the messages to one page's process in the order they
// were sent, and the page's process answers this one only once it has taken every piece before
// it. Main thread only, where WebKit asks its reads; the gate's reads may end, and the object go,
// on any thread, so it holds nothing of the main thread's.
class ViewReads : public std::enable_shared_from_this<ViewReads> {
 public:
  explicit ViewReads(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
  ~ViewReads() { g_weak_ref_clear(&view_); }
  ViewReads(const ViewReads&) = delete;
  ViewReads& operator=(const ViewReads&) = delete;

  // Runs the read `task` now or once the gate admits it; takes the reference. WebKit asks the next
  // read of an answer only after it has sent on what the last one handed, so a mark sent from here
  // follows those pieces.
  void ask(GTask* task) {
    waiting_.push_back(task);
    pump();
  }

  // A read admitted for `admitted` bytes has handed `got` to WebKit, which sends them on right
  // after: no mark may go before that, so the next ask or look sends it.
  void handed(gsize admitted, gssize got) {
    gate_.handed(admitted, got > 0 ? static_cast<std::uint64_t>(got) : 0);
  }

 private:
  // How soon waiting reads are looked at again when no mark's answer comes: reads WebKit has
  // given up on are let go, and a mark that became due is sent.
  static constexpr guint kRecheckMs = 20;
  // The page is asked whether it could run an editing command of this name, which none has:
  // the cheapest request that goes to the page's process and comes back.
  static constexpr const char* kMarkCommand = "PelloryReadMark";
  // A mark unanswered this long is sent again: a navigation may have moved the view to a new
  // process and the page the mark went to, with its answer, may be gone. A page that is only
  // busy answers the new mark no sooner, so it gets no more to hold.
  static constexpr auto kMarkPatience = std::chrono::seconds(1);

  static void run(GTask* task);
  static gsize wanted(GTask* task);
  static void admitted(GTask* task, gsize bytes);

  // Starts what the gate admits, in order, and sends a mark when one is due.
  void pump() {
    while (!waiting_.empty()) {
      GTask* front = waiting_.front();
      if (g_task_return_error_if_cancelled(front)) {
        waiting_.pop_front();
        g_object_unref(front);
        continue;
      }
      const gsize bytes = wanted(front);
      if (!gate_.admit(bytes)) break;
      waiting_.pop_front();
      admitted(front, bytes);
      run(front);
    }
    const bool overdue = std::chrono::steady_clock::now() - mark_sent_ >= kMarkPatience;
    if (auto mark = gate_.mark_due(!waiting_.empty(), overdue)) send_mark(*mark);
    if (!waiting_.empty() && timer_ == 0) {
      timer_ = g_timeout_add_full(
          G_PRIORITY_DEFAULT, kRecheckMs, on_recheck,
          new std::shared_ptr<ViewReads>(shared_from_this()),
          [](gpointer held) { delete static_cast<std::shared_ptr<ViewReads>*>(held); });
    }
  }

  static gboolean on_recheck(gpointer data) {
    ViewReads& self = **static_cast<std::shared_ptr<ViewReads>*>(data);
    self.timer_ = 0;
    self.pump();  // looks again later while reads still wait
    return G_SOURCE_REMOVE;
  }

  void send_mark(std::uint64_t count) {
    GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_weak_ref_get(&view_)));
    if (!view) return gate_.arrived(count);  // the page has gone: nothing piles up for it
    mark_sent_ = std::chrono::steady_clock::now();
    struct Mark {
      std::shared_ptr<ViewReads> reads;
      std::uint64_t count;
    };
    webkit_web_view_can_execute_editing_command(
        view.get(), kMarkCommand, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Mark> mark(static_cast<Mark*>(data));
          // The answer itself says nothing; that it came is the news, also when it is an error
          // because the page's process has gone.
          webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result,
                                                             nullptr);
          mark->reads->gate_.arrived(mark->count);
          mark->reads->pump();
        },
        new Mark{shared_from_this(), count});
  }

  shell::plugins::ReadGate gate_{shell::plugins::kAssetReadLimits};
  std::deque<GTask*> waiting_;
  guint timer_ = 0;
  std::chrono::steady_clock::time_point mark_sent_{};
  GWeakRef view_;
};

// The reads of `view`'s answers, made with the view's first streamed answer and kept with it.
std::shared_ptr<ViewReads> reads_of(WebKitWebView* view) {
  static constexpr const char* kKey = "pellory-asset-reads";
  if (auto* held =
          static_cast<std::shared_ptr<ViewReads>*>(g_object_get_data(G_OBJECT(view), kKey)))
    return *held;
  auto* held = new std::shared_ptr<ViewReads>(std::make_shared<ViewReads>(view));
  g_object_set_data_full(G_OBJECT(view), kKey, held, [](gpointer data) {
    delete static_cast<std::shared_ptr<ViewReads>*>(data);
  });
  return *held;
}

struct AssetScheme {
  const shell::plugins::ReadScope& scope;
  std::string page_origin;
  AnswerPlaces places;
};

// What a worker thread needs to answer one request, and then its answer.
struct Job {
  AssetScheme* scheme;
  std::string uri;
  std::optional<std::string> range;
  AssetAnswer answer;
};

}  // namespace

// A stream over one part of a file, read in pieces straight from its descriptor: nothing of
// the file is held in memory beyond the piece the reader asks for.
struct RangeStream {
  GInputStream parent;
  std::shared_ptr<ViewReads>* reads;  // the gate of the asking view's reads, or null
  int fd;
  guint64 offset;
  guint64 remaining;
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

namespace {

RangeStream* as_range(gpointer stream) {
  return reinterpret_cast<RangeStream*>(stream);
}

void let_go(RangeStream* self) {
  platform::close_fd(self->fd);
  self->fd = -1;
}

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  RangeStream* self = as_range(stream);
  if (self->remaining == 0 || self->fd < 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<guint64>(
      {static_cast<guint64>(count), self->remaining, shell::plugins::kStreamPieceBytes}));
  const long got = shell::plugins::read_piece(self->fd, self->offset, buffer, want);
  if (got < 0) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(static_cast<gint>(-got)),
                        g_strerror(static_cast<gint>(-got)));
    return -1;
  }
  if (got == 0) self->remaining = 0;  // the file shrank since it was measured
  self->offset += static_cast<guint64>(got);
  self->remaining -= std::min<guint64>(self->remaining, static_cast<guint64>(got));
  return got;
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
  let_go(as_range(stream));
  return TRUE;
}

// Where an asynchronous read puts its piece, and how many bytes the gate admitted it for.
struct ReadInto {
  void* buffer;
  gsize count;
  gsize admitted = 0;
};

void read_in_thread(GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
  const auto* into = static_cast<ReadInto*>(data);
  GError* error = nullptr;
  const gssize got =
      range_read(G_INPUT_STREAM(source), into->buffer, into->count, cancellable, &error);
  if (got < 0) return g_task_return_error(task, error);
  g_task_return_int(task, got);
}

// WebKit reads a scheme's answer asynchronously, a piece at a time: each read waits for the
// gate of its view's reads, then reads the file on a worker thread.
void range_read_async(GInputStream* stream, void* buffer, gsize count, int,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  const auto want = static_cast<gsize>(
      std::min<guint64>({static_cast<guint64>(count), as_range(stream)->remaining,
                         shell::plugins::kStreamPieceBytes}));
  g_task_set_task_data(task, new ReadInto{buffer, want},
                       [](gpointer held) { delete static_cast<ReadInto*>(held); });
  if (auto* reads = as_range(stream)->reads) return (*reads)->ask(task);
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

gssize range_read_finish(GInputStream* stream, GAsyncResult* result, GError** error) {
  const gssize got = g_task_propagate_int(G_TASK(result), error);
  const auto* into = static_cast<ReadInto*>(g_task_get_task_data(G_TASK(result)));
  if (auto* reads = as_range(stream)->reads) (*reads)->handed(into->admitted, got);
  return got;
}

}  // namespace

static void range_stream_finalize(GObject* object) {
  let_go(as_range(object));
  delete as_range(object)->reads;
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

static void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = range_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = range_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

static void range_stream_init(RangeStream* self) {
  self->reads = nullptr;
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

namespace {

// The answer's body: its part of the file, or its bytes.
GObjectPtr<GInputStream> body_stream(AssetAnswer& answer, WebKitWebView* view) {
  if (answer.stream.get() >= 0) {
    auto* stream = as_range(g_object_new(range_stream_get_type(), nullptr));
    if (view) stream->reads = new std::shared_ptr<ViewReads>(reads_of(view));
    stream->fd = answer.stream.release();
    stream->offset = answer.stream_offset;
    stream->remaining = answer.stream_length;
    return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
  }
  return memory_stream(std::move(answer.body));
}

// Explicit headers: without Content-Type and Content-Length, fetch() and media elements see an
// untyped answer of unknown size.
void finish(WebKitURISchemeRequest* request, AssetAnswer& answer) {
  const auto length = answer.stream.get() >= 0 ? static_cast<gint64>(answer.stream_length)
                                               : static_cast<gint64>(answer.body.size());
  auto stream = body_stream(answer, webkit_uri_scheme_request_get_web_view(request));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  const std::string reason(shell::plugins::asset_reason(answer.status));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  job->answer = shell::plugins::answer_asset(job->scheme->scope, job->uri, job->range,
                                             job->scheme->page_origin);
  g_task_return_boolean(task, TRUE);
}

void on_answered(GObject* source, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  finish(WEBKIT_URI_SCHEME_REQUEST(source), job->answer);
  job->scheme->places.give_back();
}

std::optional<std::string> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

shell::plugins::AssetRequester requester_of(WebKitURISchemeRequest* request) {
  shell::plugins::AssetRequester requester;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (const char* page = view ? webkit_web_view_get_uri(view) : nullptr) requester.page = page;
  requester.origin = header(request, "Origin");
  requester.referer = header(request, "Referer");
  return requester;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<AssetScheme*>(data);
  if (!shell::plugins::requester_allowed(requester_of(request), scheme->page_origin)) {
    AssetAnswer refused = shell::plugins::refused_answer(scheme->page_origin);
    finish(request, refused);  // answered at once, holding no place
    return;
  }
  auto* job =
      new Job{scheme, webkit_uri_scheme_request_get_uri(request), header(request, "Range"), {}};
  GTask* task = g_task_new(request, nullptr, on_answered, nullptr);
  g_task_set_task_data(task, job, [](gpointer held) { delete static_cast<Job*>(held); });
  scheme->places.take(task);
}

}  // namespace

void ViewReads::run(GTask* task) {
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

gsize ViewReads::wanted(GTask* task) {
  return static_cast<ReadInto*>(g_task_get_task_data(task))->count;
}

void ViewReads::admitted(GTask* task, gsize bytes) {
  static_cast<ReadInto*>(g_task_get_task_data(task))->admitted = bytes;
}

void AnswerPlaces::start(GTask* task) {
  g_task_run_in_thread(task, answer_in_thread);
  g_object_unref(task);
}

void register_asset_scheme(WebKitWebContext* context, const shell::plugins::ReadScope& scope,
                           std::string page_origin) {
  const std::string scheme(shell::plugins::kAssetScheme);
  auto* state = new AssetScheme{scope, std::move(page_origin), {}};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, state,
      [](gpointer held) { delete static_cast<AssetScheme*>(held); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pellory::shell::gtk::plugins
