// Capture windows over WebKitGTK: never-shown offscreen windows whose web views live in one
// ephemeral web context of their own. That context has no bridge handler, none of the
// application's schemes and no stored website data; the only schemes registered on it are the
// capture scheme, whose navigations the filter cancels and collects, and the fetched-page
// scheme, which gives a window the HTML it was handed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "capture/capture_script.hpp"
#include "capture/page_capture.hpp"
#include "platform/linux/thread_priority.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/paced_stream.hpp"
#include "shell/gtk/posted_work.hpp"

namespace pellory::capture {

namespace {

using shell::gtk::GObjectPtr;

// A page handed over as HTML is shown from this scheme rather than with load_bytes: WebKit
// copies bytes handed to a load on the main thread in one go (about 150 ms for a 10 MiB page,
// every window's drawing held meanwhile), while a scheme's stream is read in small pieces
// between other work.
constexpr std::string_view kFetchedScheme = "pellory-fetched";
constexpr std::string_view kFetchedAddress = "pellory-fetched://page/";
// How fast the fetched page goes to the window's web process. WebKit sends it on in 8 KiB
// messages from a thread that runs at real-time priority: a 10 MiB page handed over at once
// kept that thread busy for 100-250 ms, and the page's or the toolkit's thread that shared its
// processor stalled as long. A slice of 256 KiB takes it a few milliseconds to send; the
// pause lets the other threads run, and a 10 MiB page still arrives within half a second.
constexpr shell::gtk::Pace kFetchedPagePace{256 * 1024, std::chrono::milliseconds(10)};
// The view's data key of the HTML it shows from kFetchedScheme.
constexpr const char* kFetchedHtmlKey = "pellory-fetched-html";
// The fetched text is UTF-8; its byte-order mark says so, ahead of anything the page declares,
// as the charset given to a load of bytes did.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The text as bytes that own it: moved, never copied.
GBytes* bytes_taking(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer kept) { delete static_cast<std::string*>(kept); },
      owned);
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

std::string_view scheme_of(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  return colon == std::string_view::npos ? std::string_view() : uri.substr(0, colon);
}

// Where a captured page may go: the web, and the documents a page makes itself. Local files
// and every other scheme stay out of reach.
bool page_may_load(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" ||
         scheme == "blob";
}

// The top document of a window handed HTML; any other address of the scheme is refused.
void on_fetched_page_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* html =
      view ? static_cast<GBytes*>(g_object_get_data(G_OBJECT(view), kFetchedHtmlKey)) : nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!html || !uri || std::string_view(uri) != kFetchedAddress) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page in this window");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The messages that carry the page and, soon after, its text back must not hold a
  // processor at real time while the main page waits for it.
  platform::demote_realtime_threads();
  GBytes* mark = g_bytes_new_static(kUtf8Mark.data(), kUtf8Mark.size());
  auto stream = shell::gtk::paced_stream({mark, html}, kFetchedPagePace);
  g_bytes_unref(mark);
  webkit_uri_scheme_request_finish(request, stream.get(),
                                   static_cast<gint64>(kUtf8Mark.size() + g_bytes_get_size(html)),
                                   "text/html");
}

// A capture piece that got past the filter (it cancels them all) is refused.
void on_capture_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                                      "capture pieces are taken by the navigation filter");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void add_capture_world_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kCaptureWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The article reader goes first, so that it is in the world whenever the capture script looks;
// so does the address of a page handed over as HTML. All run in the capture world, out of
// reach of the page's own scripts.
GObjectPtr<WebKitUserContentManager> content_manager_with_scripts(const std::string* article_reader,
                                                                  const std::string* page_address) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  if (article_reader) add_capture_world_script(manager.get(), *article_reader);
  if (page_address) {
    const std::string literal =
        nlohmann::json(*page_address).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    add_capture_world_script(manager.get(), "window.pelloryPageAddress = " + literal + ";");
  }
  add_capture_world_script(manager.get(), std::string(kCaptureScript));
  return manager;
}

// Quiet and self-contained: no sound, no autoplay, no windows of its own, no developer tools.
// A page handed over as HTML was fetched by a plain request and is only read: none of its own
// scripts run (ours, in the capture world, still do) and its images are not fetched.
GObjectPtr<WebKitSettings> capture_settings(bool given_html) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
      TRUE, "enable-developer-extras", FALSE, "enable-webgl", FALSE, nullptr));
  if (given_html) {
    webkit_settings_set_enable_javascript_markup(settings.get(), FALSE);
    webkit_settings_set_auto_load_images(settings.get(), FALSE);
  }
  return settings;
}

class GtkCaptureView final : public CaptureView {
 public:
  GtkCaptureView(WebKitWebContext* context, const std::string& label, const std::string& url,
                 std::optional<std::string> html, const std::string* article_reader,
                 CaptureViews::ChunkSink sink, CaptureViews::FailureSink failed)
      : sink_(std::move(sink)), failed_(std::move(failed)), shows_html_(html.has_value()) {
    window_ = gtk_offscreen_window_new();
    gtk_widget_set_name(window_, label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), std::string(kWindowTitle).c_str());
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    auto manager = content_manager_with_scripts(article_reader, html ? &url : nullptr);
    auto settings = capture_settings(html.has_value());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", manager.get(), "settings",
                                         settings.get(), nullptr));
    webkit_web_view_set_is_muted(view_, TRUE);
    gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
    if (html) {
      // As bytes, not a C string (the text may hold a NUL, which must not cut it short), and
      // taken, not copied: the window's scheme serves them from here.
      g_object_set_data_full(G_OBJECT(view_), kFetchedHtmlKey, bytes_taking(std::move(*html)),
                             reinterpret_cast<GDestroyNotify>(g_bytes_unref));
      webkit_web_view_load_uri(view_, std::string(kFetchedAddress).c_str());
    } else {
      webkit_web_view_load_uri(view_, url.c_str());
    }
  }

  // The view may be inside its own signal handler now, so the window goes on the next turn. A
  // view whose web process has ended is asked for nothing more: it only goes.
  ~GtkCaptureView() override {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (!process_ended_) webkit_web_view_stop_loading(view_);
    g_idle_add_full(G_PRIORITY_DEFAULT, destroy_later, g_object_ref(window_), g_object_unref);
  }

  GtkCaptureView(const GtkCaptureView&) = delete;
  GtkCaptureView& operator=(const GtkCaptureView&) = delete;

  // A page handed over as HTML is here already; a page from the web has arrived once its
  // latest load finished. The page's own text is read from DOMContentLoaded on, so a load not
  // finished by the deadline is nearly always a site that sent nothing or stopped sending.
  bool page_arrived() const override { return shows_html_ || loaded_; }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkCaptureView*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
    if (event == WEBKIT_LOAD_FINISHED) self->loaded_ = true;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no pop-ups
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        // The page's own answer must be a page: an error page or a file is not captured.
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        const char* mime = webkit_uri_response_get_mime_type(answer);
        if (auto refusal = refused_page_answer(webkit_uri_response_get_status_code(answer),
                                               mime ? mime : "")) {
          webkit_policy_decision_ignore(decision);
          static_cast<GtkCaptureView*>(data)->fail(std::move(*refusal));
          return TRUE;
        }
      }
      // Nothing is downloaded: what the view cannot show is dropped.
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    const std::string_view scheme = scheme_of(address);
    auto* self = static_cast<GtkCaptureView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (page_may_load(scheme) || (self->shows_html_ && address == kFetchedAddress))) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    if (scheme != kScheme) return TRUE;
    // The text comes back as many large messages; the thread WebKit reads them on runs at
    // real time and, busy with them, would hold a processor the main page needs.
    if (!self->demoted_) {
      self->demoted_ = true;
      platform::demote_realtime_threads();
    }
    self->taken(address == kReadingAddress ? kReadingTakenScript : kPieceTakenScript);
    // The sink may end the capture and destroy this object: copy it and touch nothing after.
    const CaptureViews::ChunkSink sink = self->sink_;
    sink(address);
    return TRUE;
  }

  // A load of the top document that failed (an unknown host, a refused connection) ends the
  // capture with the engine's own words. A load replaced by another one, or one this view
  // stopped itself, is no failure of the page.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    const std::string_view scheme = scheme_of(uri ? uri : "");
    if (scheme != "http" && scheme != "https" && scheme != kFetchedScheme) return FALSE;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      return FALSE;
    }
    static_cast<GtkCaptureView*>(data)->fail(error && error->message ? error->message
                                                                     : "the page did not load");
    return TRUE;  // no error page: nothing is left to capture
  }

  // The window's web process ended (it crashed, ran out of memory or was killed): the capture
  // fails with why, and the window goes with it, never reloaded. Only this capture's window
  // used that process.
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* self = static_cast<GtkCaptureView*>(data);
    self->process_ended_ = true;
    self->fail(std::string(reason == WEBKIT_WEB_PROCESS_CRASHED ? kProcessCrashedText
                           : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                               ? kProcessOutOfMemoryText
                               : kProcessEndedText));
  }

  // The sink may end the capture and destroy this object: copy it and touch nothing after.
  void fail(std::string reason) {
    const CaptureViews::FailureSink failed = failed_;
    failed(std::move(reason));
  }

  // Tells the capture script that its piece (or its announcement) arrived, so that it goes on.
  void taken(std::string_view answer) {
    const std::string script(answer);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        kCaptureWorld, nullptr, nullptr, nullptr, nullptr);
  }

  CaptureViews::ChunkSink sink_;
  CaptureViews::FailureSink failed_;
  bool shows_html_;
  // Whether the process's real-time threads were moved back since the text began to come.
  bool demoted_ = false;
  bool process_ended_ = false;
  bool loaded_ = false;  // the latest load of the top document has finished
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

class GtkCaptureViews final : public CaptureViews {
 public:
  explicit GtkCaptureViews(std::string article_reader)
      : article_reader_(std::move(article_reader)) {}

  Result<std::unique_ptr<CaptureView>> open(const std::string& label, const std::string& url,
                                            std::optional<std::string> html, Reading reading,
                                            ChunkSink sink, FailureSink failed) override {
    if (reading == Reading::kArticle && article_reader_.empty()) {
      return fail("this build has no article reader");
    }
    WebKitWebContext* web_context = context();
    if (!web_context) return fail("the capture window could not be made");
    const std::string* reader = reading == Reading::kArticle ? &article_reader_ : nullptr;
    return std::unique_ptr<CaptureView>(new GtkCaptureView(
        web_context, label, url, std::move(html), reader, std::move(sink), std::move(failed)));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                       shell::gtk::run_posted, shell::gtk::hold_posted(std::move(work)),
                       shell::gtk::release_posted);
  }

 private:
  // Made on first use and kept for the run.
  WebKitWebContext* context() {
    if (context_) return context_.get();
    context_.reset(webkit_web_context_new_ephemeral());
    if (!context_) return nullptr;
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(),
                                           on_capture_scheme_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context_.get(), std::string(kFetchedScheme).c_str(),
                                           on_fetched_page_request, nullptr, nullptr);
    return context_.get();
  }

  std::string article_reader_;
  GObjectPtr<WebKitWebContext> context_;
};

}  // namespace

std::unique_ptr<CaptureViews> create_capture_views(std::string article_reader) {
  return std::make_unique<GtkCaptureViews>(std::move(article_reader));
}

}  // namespace pellory::capture
