#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/file_calls.hpp"
#include "platform/linux/own_process.hpp"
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

// The reads of every streamed answer pass through one gate (see ReadGate): a read it admits
// goes to a worker thread at once, the others wait in line and are looked at again a moment
// later. Main thread only, where WebKit asks its reads.
class GatedReads {
 public:
  // Runs the read `task` now or once the gate admits it; takes the reference.
  void ask(GTask* task) {
    if (waiting_.empty() && gate_.admit(shell::plugins::ReadGate::Clock::now(), resident())) {
      return run(task);
    }
    waiting_.push_back(task);
    if (timer_ == 0) timer_ = g_timeout_add(kRecheckMs, on_recheck, this);
  }

 private:
  // How soon waiting reads are looked at again: far shorter than a trickle's pause.
  static constexpr guint kRecheckMs = 5;
  // Reads come thousands of times a second; the memory figure is read again this often.
  static constexpr auto kResidentFresh = std::chrono::milliseconds(2);

  static void run(GTask* task);

  static gboolean on_recheck(gpointer data) {
    auto* self = static_cast<GatedReads*>(data);
    while (!self->waiting_.empty()) {
      GTask* front = self->waiting_.front();
      if (g_task_return_error_if_cancelled(front)) {
        self->waiting_.pop_front();
        g_object_unref(front);
        continue;
      }
      if (!self->gate_.admit(shell::plugins::ReadGate::Clock::now(), self->resident())) {
        return G_SOURCE_CONTINUE;
      }
      self->waiting_.pop_front();
      run(front);
    }
    self->timer_ = 0;
    return G_SOURCE_REMOVE;
  }

  std::optional<std::uint64_t> resident() {
    const auto now = std::chrono::steady_clock::now();
    if (now - measured_at_ >= kResidentFresh) {
      resident_ = platform::own_resident_bytes();
      measured_at_ = now;
    }
    return resident_;
  }

  shell::plugins::ReadGate gate_{shell::plugins::kAssetReadLimits};
  std::deque<GTask*> waiting_;
  guint timer_ = 0;
  std::optional<std::uint64_t> resident_;
  std::chrono::steady_clock::time_point measured_at_{};
};

struct AssetScheme {
  const shell::plugins::ReadScope& scope;
  std::string page_origin;
  AnswerPlaces places;
  GatedReads reads;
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
  GatedReads* reads;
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

// Where an asynchronous read puts its piece.
struct ReadInto {
  void* buffer;
  gsize count;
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
// gate, then reads the file on a worker thread.
void range_read_async(GInputStream* stream, void* buffer, gsize count, int,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_task_data(task, new ReadInto{buffer, count},
                       [](gpointer held) { delete static_cast<ReadInto*>(held); });
  as_range(stream)->reads->ask(task);
}

gssize range_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

}  // namespace

static void range_stream_finalize(GObject* object) {
  let_go(as_range(object));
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
GObjectPtr<GInputStream> body_stream(AssetAnswer& answer, GatedReads& reads) {
  if (answer.stream.get() >= 0) {
    auto* stream = as_range(g_object_new(range_stream_get_type(), nullptr));
    stream->reads = &reads;
    stream->fd = answer.stream.release();
    stream->offset = answer.stream_offset;
    stream->remaining = answer.stream_length;
    return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
  }
  return memory_stream(std::move(answer.body));
}

// Explicit headers: without Content-Type and Content-Length, fetch() and media elements see an
// untyped answer of unknown size.
void finish(WebKitURISchemeRequest* request, AssetAnswer& answer, GatedReads& reads) {
  const auto length = answer.stream.get() >= 0 ? static_cast<gint64>(answer.stream_length)
                                               : static_cast<gint64>(answer.body.size());
  auto stream = body_stream(answer, reads);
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
  finish(WEBKIT_URI_SCHEME_REQUEST(source), job->answer, job->scheme->reads);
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
    finish(request, refused, scheme->reads);  // answered at once, holding no place
    return;
  }
  auto* job =
      new Job{scheme, webkit_uri_scheme_request_get_uri(request), header(request, "Range"), {}};
  GTask* task = g_task_new(request, nullptr, on_answered, nullptr);
  g_task_set_task_data(task, job, [](gpointer held) { delete static_cast<Job*>(held); });
  scheme->places.take(task);
}

}  // namespace

void GatedReads::run(GTask* task) {
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

void AnswerPlaces::start(GTask* task) {
  g_task_run_in_thread(task, answer_in_thread);
  g_object_unref(task);
}

void register_asset_scheme(WebKitWebContext* context, const shell::plugins::ReadScope& scope,
                           std::string page_origin) {
  const std::string scheme(shell::plugins::kAssetScheme);
  auto* state = new AssetScheme{scope, std::move(page_origin), {}, {}};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, state,
      [](gpointer held) { delete static_cast<AssetScheme*>(held); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pellory::shell::gtk::plugins
