// Measuring windows over WebKitGTK: never-shown offscreen windows whose web views live in one
// ephemeral web context of their own, each view in a web process of its own held to WebKit's
// memory limit. That context serves the embedded front end on the app-local scheme (its
// measuring page, the renderer's worker and resources) and, under kJobFilePrefix, to each view
// alone, the file of its current job, which the host opened; it has no command bridge, no asset
// scheme and no stored website data. Its page talks to the host only through the script message
// handler of its own view's content manager: it asks for its job, says it is at work, and sends its
// answer or why the file could not be measured.
#include "measuring/measure_views.hpp"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/file_write.hpp"
#include "lib/unique_fd.hpp"
#include "measuring/document_measuring.hpp"
#include "measuring/job_range.hpp"
#include "measuring/measured_answer.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/thread_priority.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/memory_stream.hpp"
#include "shell/gtk/posted_work.hpp"
#include "shell/gtk/web_context.hpp"

namespace pellory::measuring {

namespace {

using shell::gtk::GObjectPtr;

// The view's data key of the object that measures with it, for the scheme's requests.
constexpr const char* kViewKey = "pellory-measure-view";
// The answer to a message that asks for nothing.
constexpr std::string_view kNothing = "null";

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A text property of the message, or nothing.
std::optional<std::string> text_property(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
  if (!bytes) return std::string();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

// The length of a text property in the script's own units, read before it is copied out.
double text_length(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return 0;
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(value.get(), "length"));
  return length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
}

std::uint64_t job_number(JSCValue* message) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, "job"));
  if (!value || !jsc_value_is_number(value.get())) return 0;
  const double number = jsc_value_to_double(value.get());
  const bool whole = std::isfinite(number) && number >= 1 && number <= 9007199254740991.0 &&
                     std::floor(number) == number;
  return whole ? static_cast<std::uint64_t>(number) : 0;
}

// What the page sent, or nothing for a message of no kind it has. An answer longer than any
// answer taken is refused before it is copied out of the script's value.
std::optional<PageMessage> page_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  const auto kind = text_property(message, "kind");
  if (!kind) return std::nullopt;
  PageMessage heard;
  heard.job = job_number(message);
  if (*kind == "ready") {
    heard.kind = PageMessage::Kind::kReady;
  } else if (*kind == "progress") {
    heard.kind = PageMessage::Kind::kProgress;
  } else if (*kind == "result" || *kind == "failure") {
    heard.kind = *kind == "result" ? PageMessage::Kind::kResult : PageMessage::Kind::kFailure;
    if (text_length(message, "text") > static_cast<double>(kMaxAnswerBytes)) {
      heard.kind = PageMessage::Kind::kFailure;
      heard.text = answer_too_large_text();
      return heard;
    }
    heard.text = text_property(message, "text").value_or("");
  } else {
    return std::nullopt;
  }
  return heard;
}

// Quiet and self-contained: no windows of its own, no developer tools, no sound, no GL; it
// draws one page into a canvas in software.
GObjectPtr<WebKitSettings> measure_settings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
      TRUE, "enable-developer-extras", FALSE, "enable-webgl", FALSE, nullptr));
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// The job a view's page is at: its file is served under its token, once, to that view only.
struct CurrentJob {
  JobOrder order;
  std::string token;
  JobFile file;
};

// Answers a request for the job's file (or a part of it) with `stream`, `length` bytes long.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                        const JobFilePart& part) {
  // The file goes to the page's process in many messages, from threads WebKit runs at real
  // time: they must not hold a processor the user's windows need meanwhile.
  platform::demote_realtime_threads();
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
  if (part.kind == JobFilePart::Kind::kPart) {
    webkit_uri_scheme_response_set_status(response.get(), 206, "Partial Content");
  }
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  if (!part.content_range.empty()) {
    soup_message_headers_append(headers, "Content-Range", part.content_range.c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A range of the job's file being read off the main thread, from a copy of the file's
// descriptor that the read owns: the job may end meanwhile.
struct RangeRead {
  UniqueFd fd;
  JobFilePart part;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void read_range_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<RangeRead*>(data);
  read->bytes.resize(read->part.count);
  std::uint64_t done = 0;
  while (done < read->part.count) {
    const auto got = platform::read_some_at(read->fd.get(), read->bytes.data() + done,
                                            read->part.count - done, read->part.first + done);
    if (!got) {
      read->error = system_text(got.error);
      break;
    }
    if (got.value == 0) {
      read->error = "the file ended before the part asked for";
      break;
    }
    done += got.value;
  }
  g_task_return_boolean(task, TRUE);
}

void on_range_read(GObject* source, GAsyncResult* result, gpointer) {
  auto* read = static_cast<RangeRead*>(g_task_get_task_data(G_TASK(result)));
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  if (!read->error.empty()) return finish_error(request, read->error);
  const auto length = static_cast<gint64>(read->bytes.size());
  auto stream = shell::gtk::memory_stream(std::move(read->bytes));
  finish_with_stream(request, stream.get(), length, read->part);
}

// The value of one of the request's headers, when it has it.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Answers a request with the job's file, or the part of it asked for. The whole file is read a
// piece at a time on a worker thread as the page takes it (a regular file cannot be polled, so
// the stream's asynchronous reads run off the main thread); a part is read whole off the main
// thread first.
void finish_with_file(WebKitURISchemeRequest* request, const JobFile& file) {
  const auto range = request_header(request, "Range");
  const JobFilePart part = job_file_part(range, file.size);
  if (part.kind == JobFilePart::Kind::kBeyond) {
    return finish_error(request, "the range lies beyond the file");
  }
  UniqueFd copy(dup(file.fd.get()));
  if (!copy.valid()) return finish_error(request, system_text(errno));
  if (part.kind == JobFilePart::Kind::kWhole) {
    // A copy shares the file's offset: the whole file is asked for once, from its start.
    if (lseek(copy.get(), 0, SEEK_SET) != 0) {
      return finish_error(request, system_text(errno));
    }
    GObjectPtr<GInputStream> stream(g_unix_input_stream_new(copy.release(), TRUE));
    return finish_with_stream(request, stream.get(), static_cast<gint64>(file.size), part);
  }
  auto* read = new RangeRead{std::move(copy), part, {}, {}};
  GTask* task = g_task_new(request, nullptr, on_range_read, nullptr);
  g_task_set_task_data(task, read, [](gpointer data) { delete static_cast<RangeRead*>(data); });
  g_task_run_in_thread(task, read_range_in_thread);
  g_object_unref(task);
}

class GtkMeasureView final : public MeasureView {
 public:
  GtkMeasureView(WebKitWebContext* context, std::string page_address,
                 MeasureViews::MessageSink heard, MeasureViews::EndSink ended)
      : page_address_(std::move(page_address)), heard_(std::move(heard)), ended_(std::move(ended)) {
    window_ = gtk_offscreen_window_new();
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), kMeasureHandlerName, nullptr);
    auto settings = measure_settings();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", manager.get(), "settings",
                                         settings.get(), nullptr));
    manager_ = std::move(manager);
    webkit_web_view_set_is_muted(view_, TRUE);
    gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_object_set_data(G_OBJECT(view_), kViewKey, this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
    g_signal_connect(
        manager_.get(),
        (std::string("script-message-with-reply-received::") + kMeasureHandlerName).c_str(),
        G_CALLBACK(on_message), this);
    webkit_web_view_load_uri(view_, page_address_.c_str());
    // Shown, though never on screen: WebKit holds back the drawing of a page it takes for
    // hidden, and a first page drawn for a cover would wait for it until its bound.
    gtk_widget_show_all(window_);
  }

  // The view may be inside its own signal handler now, so the window goes on the next turn; its
  // web process is ended at once, whatever it is doing, so that what it holds is given back.
  ~GtkMeasureView() override {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(manager_.get(), this);
    g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
    if (ask_) webkit_script_message_reply_unref(ask_);
    if (!process_ended_) webkit_web_view_terminate_web_process(view_);
    g_idle_add_full(G_PRIORITY_DEFAULT, destroy_later, g_object_ref(window_), g_object_unref);
  }

  GtkMeasureView(const GtkMeasureView&) = delete;
  GtkMeasureView& operator=(const GtkMeasureView&) = delete;

  void hand(const JobOrder& job, JobFile file) override {
    gchar* token = g_uuid_string_random();
    current_ = CurrentJob{job, token, std::move(file)};
    g_free(token);
    handed_ = false;
    if (ask_) give_job();
  }

  // A request for the file of the view's job, under its token, for as long as the job lasts.
  void serve_job_file(WebKitURISchemeRequest* request, std::string_view token) {
    if (!current_ || token != current_->token || !current_->file.fd.valid()) {
      return finish_error(request, "no such file");
    }
    finish_with_file(request, current_->file);
  }

 private:
  // The page's ask is answered with its job, once.
  void give_job() {
    if (!current_ || handed_ || !ask_) return;
    handed_ = true;
    const JobOrder& order = current_->order;
    const nlohmann::json job{{"id", order.id},
                             {"type", order.request.type},
                             {"what", want_name(order.request.want)},
                             {"url", std::string(kJobFilePrefix) + current_->token}};
    reply(std::exchange(ask_, nullptr), job.dump());
  }

  static void reply(WebKitScriptMessageReply* to, std::string json_text) {
    const std::string text = shell::answer_text(std::move(json_text));
    webkit_script_message_reply_return_error_message(to, text.c_str());
    webkit_script_message_reply_unref(to);
  }

  // Only the measuring page is heard (the view loads nothing else); the answer to a message is
  // sent before the sink hears of it, since the sink may end the view.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply_to, gpointer data) {
    auto* self = static_cast<GtkMeasureView*>(data);
    const char* uri = webkit_web_view_get_uri(self->view_);
    auto heard = uri && self->page_address_ == uri ? page_message(message) : std::nullopt;
    if (!heard) {
      reply(webkit_script_message_reply_ref(reply_to), std::string(kNothing));
      return TRUE;
    }
    if (heard->kind == PageMessage::Kind::kReady) {
      if (self->ask_) webkit_script_message_reply_unref(self->ask_);
      self->ask_ = webkit_script_message_reply_ref(reply_to);
      self->give_job();
    } else {
      reply(webkit_script_message_reply_ref(reply_to), std::string(kNothing));
    }
    // The sink may end the view: copy it and touch nothing after.
    const MeasureViews::MessageSink sink = self->heard_;
    sink(std::move(*heard));
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no windows of its own
  }

  // The view shows the measuring page and nothing else; what a response cannot show is dropped.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto* self = static_cast<GtkMeasureView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        self->page_address_ == uri) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The measuring page that does not load has no process worth keeping: the job ends as if it
  // had stopped.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    auto* self = static_cast<GtkMeasureView*>(data);
    if (!uri || self->page_address_ != uri ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
      return FALSE;
    }
    const MeasureViews::EndSink sink = self->ended_;
    sink(ProcessEnd::kCrashed);
    return TRUE;
  }

  // The view's web process ended (it crashed, passed its memory limit or was killed): only this
  // view used it, and the view goes with it, never loaded again.
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* self = static_cast<GtkMeasureView*>(data);
    self->process_ended_ = true;
    const MeasureViews::EndSink sink = self->ended_;
    sink(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ProcessEnd::kOutOfMemory
         : reason == WEBKIT_WEB_PROCESS_CRASHED             ? ProcessEnd::kCrashed
                                                            : ProcessEnd::kEnded);
  }

  std::string page_address_;
  MeasureViews::MessageSink heard_;
  MeasureViews::EndSink ended_;
  std::optional<CurrentJob> current_;
  bool handed_ = false;
  bool process_ended_ = false;
  WebKitScriptMessageReply* ask_ = nullptr;  // the page's open ask for its job
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> manager_;
};

class GtkMeasureViews final : public MeasureViews {
 public:
  GtkMeasureViews(const shell::Context& context, shell::MemoryLimit limit)
      : context_of_(context), limit_(limit) {}

  Result<std::unique_ptr<MeasureView>> open(MessageSink heard, EndSink ended) override {
    WebKitWebContext* web_context = context();
    if (!web_context) return fail(std::string(kStoppedText));
    const std::string page =
        std::string(context_of_.identity.app_origin) + std::string(kMeasurePage);
    return std::unique_ptr<MeasureView>(
        new GtkMeasureView(web_context, page, std::move(heard), std::move(ended)));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    if (delay.count() == 0) return shell::gtk::post_idle(std::move(work));
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                       shell::gtk::run_posted, shell::gtk::hold_posted(std::move(work)),
                       shell::gtk::release_posted);
  }

 private:
  // Made on first use and kept for the run. The document viewer's cache model keeps no process
  // for later: a view's process ends with the view.
  WebKitWebContext* context() {
    if (context_) return context_.get();
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    WebKitMemoryPressureSettings* settings = shell::gtk::memory_pressure_settings(limit_);
    context_.reset(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", settings, nullptr)));
    webkit_memory_pressure_settings_free(settings);
    if (!context_) return nullptr;
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    shell::gtk::register_app_scheme(context_.get(), context_of_, on_app_request, this);
    return context_.get();
  }

  // Requests of the app-local scheme in the measuring context: a view's job file under
  // kJobFilePrefix, for that view's page alone, else the embedded front end.
  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* self = static_cast<const GtkMeasureViews*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string_view asked = path ? path : "";
    if (!asked.starts_with(kJobFilePrefix)) {
      return shell::gtk::answer_app_request(request, self->context_of_);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* owner =
        view ? static_cast<GtkMeasureView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
    if (!owner) return finish_error(request, "no such file");
    owner->serve_job_file(request, asked.substr(kJobFilePrefix.size()));
  }

  const shell::Context& context_of_;  // alive for the run, as the shell's
  shell::MemoryLimit limit_;
  GObjectPtr<WebKitWebContext> context_;
};

}  // namespace

std::unique_ptr<MeasureViews> create_measure_views(const shell::Context& context,
                                                   shell::MemoryLimit limit) {
  return std::make_unique<GtkMeasureViews>(context, limit);
}

}  // namespace pellory::measuring
