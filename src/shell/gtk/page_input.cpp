#include "shell/gtk/page_input.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace pellory::shell::gtk {

namespace {

using Clock = InputRoundTrips::Clock;

// No keyboard makes this key, and with every modifier held the page tells it from any other
// (it reads as "Unidentified" with Ctrl, Alt, Shift and Meta).
constexpr guint kMarkerKey = GDK_KEY_VoidSymbol;
constexpr guint kMarkerModifiers =
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_META_MASK;

// The script the page answers to show that it is alive.
constexpr const char* kQuestion = "0";

// Sends the marker as the window sends its keys, to its focus widget; false when no widget
// took it (the view does not have the focus, so no key waits for its page).
bool send_marker(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native) return false;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(native));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = kMarkerKey;
  event->key.state = kMarkerModifiers;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) {
    gdk_event_set_device(event, keyboard);
  }
  const bool taken = gtk_window_propagate_key_event(window, &event->key);
  gdk_event_free(event);
  return taken;
}

guint timeout_until(Clock::time_point when, GSourceFunc run, gpointer data) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)), run, data);
}

// A hidden window (the main one while a card is out) takes no keys, so none waits for its page;
// and its view never hands a key back, so a marker sent there would never return.
bool hidden(GtkWindow* window) {
  return !gtk_widget_get_mapped(GTK_WIDGET(window));
}

// While another window holds the keyboard (a modal dialog), no key goes to this view, and the
// toolkit would hand a marker coming back to that window instead of this one.
bool keys_held_elsewhere(GtkWindow* window) {
  GtkWidget* holder = gtk_grab_get_current();
  return holder && gtk_widget_get_toplevel(holder) != GTK_WIDGET(window);
}

// A script whose answer is awaited, settled by the answer or by the bound, whichever is first.
struct HeardScript {
  std::function<void(bool)> heard;
  guint bound_source = 0;

  void settle(bool ran) {
    if (!heard) return;
    if (bound_source) g_source_remove(std::exchange(bound_source, 0));
    std::exchange(heard, nullptr)(ran);
  }
};

void on_script_ran(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<HeardScript>> waiting(
      static_cast<std::shared_ptr<HeardScript>*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  (*waiting)->settle(value != nullptr);
}

}  // namespace

void run_heard(WebKitWebView* view, const std::string& script, std::function<void(bool)> heard,
               std::chrono::milliseconds bound) {
  auto waiting = std::make_shared<HeardScript>(HeardScript{std::move(heard)});
  waiting->bound_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()),
      [](gpointer data) -> gboolean {
        auto& late = *static_cast<std::shared_ptr<HeardScript>*>(data);
        late->bound_source = 0;
        late->settle(false);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<HeardScript>(waiting),
      [](gpointer data) { delete static_cast<std::shared_ptr<HeardScript>*>(data); });
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, &on_script_ran,
                                      new std::shared_ptr<HeardScript>(waiting));
}

void ask_alive(WebKitWebView* view, std::function<void(bool)> heard,
               std::chrono::milliseconds bound) {
  run_heard(view, kQuestion, std::move(heard), bound);
}

PageInput::PageInput(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

PageInput::~PageInput() {
  g_cancellable_cancel(asking_.get());
  if (due_source_) g_source_remove(due_source_);
  if (ask_source_) g_source_remove(ask_source_);
}

void PageInput::after_input(InputRoundTrips::Done done) {
  if (gone_) return done(PageAnswer::kGone);
  if (hidden(window_) || keys_held_elsewhere(window_) || !send_marker(window_)) {
    return done(PageAnswer::kAnswered);
  }
  trips_.sent(std::move(done), Clock::now());
  watch();
  ask_page();
}

bool PageInput::is_marker(const GdkEventKey* event) {
  return event->keyval == kMarkerKey && event->send_event &&
         (event->state & kMarkerModifiers) == kMarkerModifiers;
}

bool PageInput::came_back(const GdkEventKey* event) {
  if (!is_marker(event)) return false;
  trips_.came_back(Clock::now());
  watch();
  return true;
}

void PageInput::busy(bool working) {
  trips_.busy(working, Clock::now());
  watch();
}

std::chrono::milliseconds PageInput::answer_bound() const {
  return std::chrono::ceil<std::chrono::milliseconds>(trips_.answer_bound(Clock::now()));
}

void PageInput::page_gone() {
  gone_ = true;
  trips_.page_gone();
  watch();
}

// Keeps the timer for the next marker to go late, and none when no marker waits.
void PageInput::watch() {
  if (due_source_) g_source_remove(std::exchange(due_source_, 0));
  if (const auto due = trips_.next_due()) due_source_ = timeout_until(*due, &on_due, this);
}

// One question at a time, and only while a marker waits for its answer.
void PageInput::ask_page() {
  if (asked_ || ask_source_ || gone_ || !trips_.next_due()) return;
  asked_ = true;
  webkit_web_view_evaluate_javascript(view_, kQuestion, -1, nullptr, nullptr, asking_.get(),
                                      &on_answer, this);
}

gboolean PageInput::on_due(gpointer data) {
  auto* self = static_cast<PageInput*>(data);
  self->due_source_ = 0;
  self->trips_.expire(Clock::now());
  self->watch();
  return G_SOURCE_REMOVE;
}

gboolean PageInput::on_ask_due(gpointer data) {
  auto* self = static_cast<PageInput*>(data);
  self->ask_source_ = 0;
  self->ask_page();
  return G_SOURCE_REMOVE;
}

// A failed answer (the page ended, or is loading another document) shows nothing of the page.
void PageInput::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  const bool ours_gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool answered = !error;
  if (error) g_error_free(error);
  if (ours_gone) return;
  auto* self = static_cast<PageInput*>(data);
  self->asked_ = false;
  if (answered) {
    self->trips_.heard(Clock::now());
    self->watch();
  }
  if (self->trips_.next_due() && !self->gone_) {
    self->ask_source_ = timeout_until(Clock::now() + kPageAskEvery, &on_ask_due, self);
  }
}

}  // namespace pellory::shell::gtk
