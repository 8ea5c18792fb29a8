#pragma once

// Hidden views whose pages read documents for the application (measuring them, reading them for
// the reader), each in a web process of its own that serves nothing else. They share one
// ephemeral web context of their own: no command bridge, no asset scheme, no stored website
// data, and WebKit's memory limit on each process. That context serves the embedded front end on
// the app-local scheme and, under kJobFilePrefix, to each view alone, the one file the host
// opened for it. A view's page talks to the host only through the script message handler of its
// own view's content manager: it asks for its next order, which the host gives when it has one.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "measuring/job_file.hpp"
#include "measuring/measure_views.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::shell::gtk {

// The kind of a page's message (a name of a few letters), or nothing: a longer text is no kind
// any page sends, and is not copied out of the message.
std::optional<std::string> kind_property(JSCValue* message);
// A whole, positive number property that a double holds exactly, or 0.
std::uint64_t count_property(JSCValue* message, const char* name);

// Runs `work` on the main thread after `delay` (at the next turn for none; from any thread then).
void run_after(std::chrono::milliseconds delay, std::function<void()> work);

// The documents' web context, made on first use and kept for the run: each of its web
// processes is held to `limit` (the first caller's).
WebKitWebContext* documents_context(const Context& context, MemoryLimit limit);

// What a view's page may do beyond reading and drawing.
enum class ViewMedia {
  kNone,
  // Its media elements load: WebKit starts no media in a page it takes for outside any window,
  // which an offscreen window is, so the view lies in a window of the screen's, out of its
  // bounds (where the display lets a window be placed so).
  kPlays,
};

// One hidden view showing one page of the embedded front end (`page_path`), whose messages to
// the handler `handler_name` reach `on_message`. Destroying it ends its web process at once,
// whatever it is doing, and closes its window on the next turn of the loop.
class DocumentPageView {
 public:
  DocumentPageView(const Context& context, MemoryLimit limit, std::string_view page_path,
                   std::string handler_name, ViewMedia media = ViewMedia::kNone);
  virtual ~DocumentPageView();
  DocumentPageView(const DocumentPageView&) = delete;
  DocumentPageView& operator=(const DocumentPageView&) = delete;

  // Serves `file` to this view's page alone, until the next file; answers its address path.
  std::string serve(measuring::JobFile file);
  // Gives the page `order` (JSON text) when it asks for its next one: orders go in turn.
  void give(std::string order);
  // The resident memory of the view's web process, when its process is known.
  std::optional<std::uint64_t> resident_bytes() const;
  // Whether the page's media elements load (see ViewMedia): its window lies on the screen's.
  bool plays_media() const { return plays_media_; }

  // A request of the documents' scheme for a file under kJobFilePrefix, made by this view.
  void serve_request(WebKitURISchemeRequest* request, std::string_view token);

 protected:
  // A message of the view's own page; `reply` is answered by the view (or held as an ask)
  // before the subclass hears what the page said, since hearing it may end the view.
  virtual void heard(JSCValue* message) = 0;
  // The page's process ended, or the page could not load.
  virtual void ended(measuring::ProcessEnd end) = 0;
  // Whether the message is the page's ask for its next order.
  static bool is_ask(JSCValue* message);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply_to, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data);
  void give_next();

  std::string page_address_;
  std::string handler_name_;
  std::deque<std::string> orders_;
  WebKitScriptMessageReply* ask_ = nullptr;  // the page's open ask for its next order
  std::string token_;
  measuring::JobFile file_;
  bool process_ended_ = false;
  bool plays_media_ = false;
  std::optional<int> pid_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> manager_;
};

}  // namespace pellory::shell::gtk
