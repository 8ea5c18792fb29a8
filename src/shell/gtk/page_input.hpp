#pragma once

// Round trips through a web view's key queue. WebKit hands a window's keys to its web process
// one at a time, each once the page has handled the one before, so keys typed just before a
// close or a quit may still wait in this process when the host acts. A marker key sent to the
// view joins the end of that queue; the page's internals script keeps it from the page's own
// handlers, so the page leaves it unhandled and WebKit gives it back to the window, which
// hears it after the view: by then the page has handled every key typed before it. While a
// marker is out the page is asked, now and then, to answer a trivial script, which it does
// between two keys: a page that answers is working through its keys, one that does not is stuck.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/input_round_trips.hpp"

namespace pellory::shell::gtk {

// A page that answers nothing for this long while a marker waits is stuck: as long as WebKit
// gives a web process to handle an input event before it deems it unresponsive. A page busy
// with a burst of typing answers between each two keys (measured under Xvfb without a GPU, on
// a busy machine: a new card's title handled at 50 to 100 ms a key).
inline constexpr std::chrono::milliseconds kPageAnswerBound{3000};
// The longest a close or a quit waits for a page that answers yet never gives the marker back
// (which no page of ours does): many times what the page takes to catch up with a burst of
// typing (two seconds for a title of twenty keys typed at ten milliseconds a key).
inline constexpr std::chrono::milliseconds kPageInputLimit{15000};
// While a marker waits, the page is asked this often whether it answers.
inline constexpr std::chrono::milliseconds kPageAskEvery{250};

// Runs `script` in the view's page; `heard` runs once: true when the page ran it, false when it
// did not within `bound` (it is stuck) or could not (it ended).
void run_heard(WebKitWebView* view, const std::string& script, std::function<void(bool)> heard,
               std::chrono::milliseconds bound = kPageAnswerBound);
// The same with a script that does nothing: whether the page answers at all, once it has run
// what it was handed before.
void ask_alive(WebKitWebView* view, std::function<void(bool)> heard,
               std::chrono::milliseconds bound = kPageAnswerBound);

class PageInput {
 public:
  PageInput(GtkWindow* window, WebKitWebView* view);
  ~PageInput();
  PageInput(const PageInput&) = delete;
  PageInput& operator=(const PageInput&) = delete;

  // Runs `done` once the page has handled every key it was given before now; at once when the
  // page is gone or the view takes no keys (nothing waits there), and with kStuck when the page
  // answers nothing within the bound.
  void after_input(InputRoundTrips::Done done);
  // A marker on its way back through the window: it reaches the view first, which must see it
  // to take the next key itself again.
  static bool is_marker(const GdkEventKey* event);
  // The window heard a key after its view did: true when it was a marker, which is taken.
  bool came_back(const GdkEventKey* event);
  // The page's web process ended: nothing waits for it any more.
  void page_gone();
  // A new page is loading in the view: keys go to it again.
  void page_back() { gone_ = false; }
  // The page works through the user's own act, or has done so (see InputRoundTrips::busy).
  void busy(bool working);
  // How long the page may take to answer what it is asked now (see InputRoundTrips).
  std::chrono::milliseconds answer_bound() const;
  // The page did not answer a script it was handed within the bound.
  void missed() { trips_.missed(); }
  // The page let a marker go late, or missed an answer, and has answered nothing since.
  bool stuck() const { return trips_.stuck(); }

 private:
  void watch();
  void ask_page();
  static gboolean on_due(gpointer self);
  static gboolean on_ask_due(gpointer self);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  InputRoundTrips trips_{kPageAnswerBound, kPageInputLimit};
  GObjectPtr<GCancellable> asking_{g_cancellable_new()};  // the page's answers after we go
  bool gone_ = false;
  bool asked_ = false;  // a question to the page waits for its answer
  guint due_source_ = 0;
  guint ask_source_ = 0;
};

}  // namespace pellory::shell::gtk
