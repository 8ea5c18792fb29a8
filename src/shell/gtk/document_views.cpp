#include "shell/gtk/document_views.hpp"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "lib/file_write.hpp"
#include "lib/unique_fd.hpp"
#include "measuring/job_range.hpp"
#include "platform/linux/child_processes.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/thread_priority.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/memory_stream.hpp"
#include "shell/gtk/posted_work.hpp"
#include "shell/gtk/script_text.hpp"
#include "shell/gtk/web_context.hpp"

namespace pellory::shell::gtk {

namespace {

using measuring::JobFile;
using measuring::JobFilePart;

// The view's data key of the object that shows its page, for the scheme's requests.
constexpr const char* kViewKey = "pellory-document-view";
// The longest kind of message a page sends ("progress"), with room.
constexpr std::size_t kMaxKindBytes = 32;
// The answer to a message that asks for nothing.
constexpr std::string_view kNothing = "null";

// Far enough left and up, in the display's own pixels, that no screen reaches it, and within the
// 16-bit coordinates of an X window.
constexpr int kOutOfScreenPixels = -30000;
// The size of a view's window placed out of the screen: its page shows nothing.
constexpr int kOutOfScreenSide = 64;

// The largest scale of the display's monitors: a window's place is given in pixels divided by it.
int largest_scale(GdkDisplay* display) {
  int scale = 1;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      scale = std::max(scale, gdk_monitor_get_scale_factor(monitor));
    }
  }
  return scale;
}

// A window for the view: offscreen, or (for a page whose media must load) a popup of the screen's
// placed out of its bounds, which no window manager shows or lists and which takes no input: a
// window never shown starts media too, but WebKit then takes its page for hidden and draws none
// of its frames, which a PDF's cover waits for. Only X11 lets a window be placed so; elsewhere
// the view stays offscreen, and a recording is measured by what it says of itself.
GtkWidget* view_window(ViewMedia media) {
  GdkDisplay* display = gdk_display_get_default();
  const bool x11 = display && g_str_equal(G_OBJECT_TYPE_NAME(display), "GdkX11Display");
  if (media != ViewMedia::kPlays || !x11) return gtk_offscreen_window_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  const int place = kOutOfScreenPixels / largest_scale(display);
  gtk_window_move(GTK_WINDOW(window), place, place);
  gtk_window_set_default_size(GTK_WINDOW(window), kOutOfScreenSide, kOutOfScreenSide);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  return window;
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void reply(WebKitScriptMessageReply* to, std::string json_text) {
  const std::string text = answer_text(std::move(json_text));
  webkit_script_message_reply_return_error_message(to, text.c_str());
  webkit_script_message_reply_unref(to);
}

// Quiet and self-contained: no windows of its own, no developer tools, no sound, no GL; it
// draws pages into canvases in software.
GObjectPtr<WebKitSettings> document_settings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
      TRUE, "enable-developer-extras", FALSE, "enable-webgl", FALSE, nullptr));
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// Answers a request for the file (or a part of it) with `stream`, `length` bytes long.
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

// A range of the file being read off the main thread, from a copy of the file's descriptor
// that the read owns: the view may go meanwhile.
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
  auto stream = memory_stream(std::move(read->bytes));
  finish_with_stream(request, stream.get(), length, read->part);
}

// The value of one of the request's headers, when it has it.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Answers a request with the file, or the part of it asked for. The whole file is read a piece
// at a time on a worker thread as the page takes it (a regular file cannot be polled, so the
// stream's asynchronous reads run off the main thread); a part is read whole off the main thread
// first.
void finish_with_file(WebKitURISchemeRequest* request, const JobFile& file) {
  const auto range = request_header(request, "Range");
  const JobFilePart part = measuring::job_file_part(range, file.size);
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

// Requests of the app-local scheme in the documents' context: a view's file under
// kJobFilePrefix, for that view's page alone, else the embedded front end.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const Context*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view asked = path ? path : "";
  if (!asked.starts_with(measuring::kJobFilePrefix)) return answer_app_request(request, *context);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* owner =
      view ? static_cast<DocumentPageView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
  if (!owner) return finish_error(request, "no such file");
  owner->serve_request(request, asked.substr(measuring::kJobFilePrefix.size()));
}

}  // namespace

std::optional<std::string> kind_property(JSCValue* message) {
  auto kind = bounded_text_property(message, "kind", kMaxKindBytes);
  if (kind.kind != BoundedText::Kind::kText) return std::nullopt;
  return std::move(kind.text);
}

std::uint64_t count_property(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_number(value.get())) return 0;
  const double number = jsc_value_to_double(value.get());
  const bool whole = std::isfinite(number) && number >= 1 && number <= 9007199254740991.0 &&
                     std::floor(number) == number;
  return whole ? static_cast<std::uint64_t>(number) : 0;
}

void run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (delay.count() == 0) return post_idle(std::move(work));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted,
                     hold_posted(std::move(work)), release_posted);
}

WebKitWebContext* documents_context(const Context& context, MemoryLimit limit) {
  // Made once and kept for the run, as the shell's context is. The document viewer's cache
  // model keeps no process for later: a view's process ends with the view.
  static WebKitWebContext* const made = [&context, limit] {
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    WebKitMemoryPressureSettings* settings = memory_pressure_settings(limit);
    auto* web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", settings, nullptr));
    webkit_memory_pressure_settings_free(settings);
    if (!web_context) return web_context;
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(web_context, context, on_app_request, const_cast<Context*>(&context));
    return web_context;
  }();
  return made;
}

DocumentPageView::DocumentPageView(const Context& context, MemoryLimit limit,
                                   std::string_view page_path, std::string handler_name,
                                   ViewMedia media)
    : page_address_(std::string(context.identity.app_origin) + std::string(page_path)),
      handler_name_(std::move(handler_name)) {
  window_ = view_window(media);
  plays_media_ = !GTK_IS_OFFSCREEN_WINDOW(window_);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), handler_name_.c_str(), nullptr);
  auto settings = document_settings();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                       documents_context(context, limit), "user-content-manager",
                                       manager.get(), "settings", settings.get(), nullptr));
  manager_ = std::move(manager);
  webkit_web_view_set_is_muted(view_, TRUE);
  gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_set_data(G_OBJECT(view_), kViewKey, this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(manager_.get(), ("script-message-with-reply-received::" + handler_name_).c_str(),
                   G_CALLBACK(on_message), this);
  // WebKit starts the view's web process within the load, as a child of this one, and names it
  // to nobody: the one child that appears meanwhile is the view's, whose memory the host can
  // then read. (Two appearing at once, or none, leave it unknown.)
  const std::set<int> before = platform::own_children(platform::kWebProcessName);
  webkit_web_view_load_uri(view_, page_address_.c_str());
  std::vector<int> appeared;
  for (int pid : platform::own_children(platform::kWebProcessName)) {
    if (!before.contains(pid)) appeared.push_back(pid);
  }
  if (appeared.size() == 1) pid_ = appeared.front();
  // Shown, though never on screen: WebKit holds back the drawing of a page it takes for hidden,
  // and a page drawn for the reader or a cover would wait for it until its bound.
  gtk_widget_show_all(window_);
}

// The view may be inside its own signal handler now, so the window goes on the next turn; its
// web process is ended at once, whatever it is doing, so that what it holds is given back.
DocumentPageView::~DocumentPageView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_.get(), this);
  g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
  if (ask_) webkit_script_message_reply_unref(ask_);
  if (!process_ended_) webkit_web_view_terminate_web_process(view_);
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy_later, g_object_ref(window_), g_object_unref);
}

std::string DocumentPageView::serve(JobFile file) {
  gchar* token = g_uuid_string_random();
  token_ = token;
  g_free(token);
  file_ = std::move(file);
  return std::string(measuring::kJobFilePrefix) + token_;
}

void DocumentPageView::give(std::string order) {
  orders_.push_back(std::move(order));
  give_next();
}

void DocumentPageView::give_next() {
  if (!ask_ || orders_.empty()) return;
  std::string order = std::move(orders_.front());
  orders_.pop_front();
  reply(std::exchange(ask_, nullptr), std::move(order));
}

std::optional<std::uint64_t> DocumentPageView::resident_bytes() const {
  if (!pid_ || process_ended_) return std::nullopt;
  return platform::resident_bytes(*pid_);
}

// A request for the view's file, under its token, for as long as the view serves it.
void DocumentPageView::serve_request(WebKitURISchemeRequest* request, std::string_view token) {
  if (token_.empty() || token != token_ || !file_.fd.valid()) {
    return finish_error(request, "no such file");
  }
  finish_with_file(request, file_);
}

bool DocumentPageView::is_ask(JSCValue* message) {
  return jsc_value_is_object(message) && kind_property(message) == "ready";
}

// Only the view's own page is heard (the view loads nothing else); the answer to a message is
// sent, or the ask held, before the subclass hears of it, since hearing it may end the view.
gboolean DocumentPageView::on_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply_to, gpointer data) {
  auto* self = static_cast<DocumentPageView*>(data);
  const char* uri = webkit_web_view_get_uri(self->view_);
  const bool own_page = uri && self->page_address_ == uri;
  if (own_page && is_ask(message)) {
    if (self->ask_) webkit_script_message_reply_unref(self->ask_);
    self->ask_ = webkit_script_message_reply_ref(reply_to);
    self->give_next();
  } else {
    reply(webkit_script_message_reply_ref(reply_to), std::string(kNothing));
  }
  if (own_page) self->heard(message);
  return TRUE;
}

// The view shows its page and nothing else; what a response cannot show is dropped.
gboolean DocumentPageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
  auto* self = static_cast<DocumentPageView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && self->page_address_ == uri) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A page that does not load has no process worth keeping: its work ends as if it had stopped.
gboolean DocumentPageView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer data) {
  auto* self = static_cast<DocumentPageView*>(data);
  if (!uri || self->page_address_ != uri ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  self->ended(measuring::ProcessEnd::kCrashed);
  return TRUE;
}

// The view's web process ended (it crashed, passed its memory limit or was killed): only this
// view used it, and the view goes with it, never loaded again.
void DocumentPageView::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
  auto* self = static_cast<DocumentPageView*>(data);
  self->process_ended_ = true;
  self->ended(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                  ? measuring::ProcessEnd::kOutOfMemory
              : reason == WEBKIT_WEB_PROCESS_CRASHED ? measuring::ProcessEnd::kCrashed
                                                     : measuring::ProcessEnd::kEnded);
}

}  // namespace pellory::shell::gtk
