#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/child_processes.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"
#include "shell/gtk/page_input.hpp"
#include "shell/gtk/resize_edges.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/memory_guard.hpp"
#include "shell/page_revival.hpp"
#include "shell/shell.hpp"
#include "shell/test_control.hpp"

namespace pellory::shell::gtk {

class WebContext;

// What a window needs of the application around it. Every hook runs on the main thread.
struct WindowHooks {
  std::function<void()> destroyed;                      // the toolkit destroyed the window
  std::function<void(Call call, ReplyPtr reply)> call;  // a page call passed the bridge's checks
  std::function<bool()> asks_before_close;              // the page listens to close requests
  std::function<void(const EventMessage& message)> notify;  // a shell event about this window
  std::function<bool()> ending;  // the application is ending: a close request is not the user's
  Dispatch dispatch;
  // The user dropped these files on the window (at that point) or chose them in its file dialog.
  std::function<void(const std::vector<std::filesystem::path>& paths, std::optional<DropPoint> at)>
      offered;
  // A drag that brings local files came over the window, or left it (dropped or not).
  std::function<void(bool over)> drag_over;
  // The window's page ended: its web process crashed, ran out of memory or was killed.
  std::function<void(PageEnd end)> page_ended;
  // The user asked to close the window and its page cannot be asked; true when that is dealt
  // with, false to let the window go.
  std::function<bool()> close_unasked;
  // The user pressed the application's quit key in the window, and its page has handled every
  // key typed before it (or is gone, or stuck).
  std::function<void()> quit;
  // The page's web process is this one now, or none is known.
  std::function<void(std::optional<platform::ProcessIdentity> process)> process_changed;
};

// A top-level window holding one web view, with the command bridge for its own page.
class WebWindow final : public Window {
 public:
  WebWindow(const WindowOptions& options, int min_width, int min_height,
            const WebContext& web_context, std::string_view origin, WindowHooks hooks);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  void show() override;
  void unminimize() override;
  void focus() override;
  WindowInfo info() const override;
  void hide() override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void destroy() override;
  void set_always_on_top(bool on_top) override;
  void start_dragging() override;
  void set_size(int width, int height) override;
  void set_theme(std::optional<std::string> theme) override;
  double scale_factor() const override;
  std::string title() const override;
  void set_close_button(PageBox box) override { close_button_ = box; }
  void set_busy(bool working) override;

  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  void evaluate(const std::string& body, ControlTarget::EvalDone done);
  // Loads the window's page again after it ended, telling it why; false when it has ended too
  // often in a row to be loaded again.
  bool reload_after(PageEnd end);
  // Shows this page, without our bridge, in place of one given up; once.
  void show_given_up(const std::string& html);
  // Hands an event to the page's internals script.
  void deliver(const EventMessage& message);
  // The same, and `heard` tells whether the page took it in time (see run_heard).
  void deliver_heard(const EventMessage& message, std::function<void(bool)> heard);
  // `heard` tells whether the page answers in time, once it ran what it was given before.
  void ask_page(std::function<void(bool)> heard);
  // Runs `done` once the page has handled the keys it was given before now (see PageInput).
  void after_input(InputRoundTrips::Done done);
  // The page did not answer within its bound and has answered nothing since.
  bool stuck() const { return input_ && input_->stuck(); }
  // Closes the dialogs the page opened; their answers go to nobody.
  void close_page_dialogs();
  // The guard found the page's web process `process` past the windows' ceiling (see
  // memory_guard.hpp): it is ended, unless the page has another process by now, and the window
  // hears that its page ran out of memory.
  void end_past_ceiling(const platform::ProcessIdentity& process, std::uint64_t own_bytes,
                        std::uint64_t ceiling);

 private:
  EventMessage close_request() const;
  bool asks_before_close() const;
  std::function<void(bool)> noting_missed(std::function<void(bool)> heard);
  // A close the user asked of the window, once its page took the keys typed before it.
  void close_as_asked(PageAnswer answer);
  // Asks the page whether the window may go; `unheard` runs when the page does not answer.
  void ask_to_close(std::function<void()> unheard);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_key_unhandled(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  bool pressed_close_button(const GdkEventButton* event) const;
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_scale_changed(GObject* object, GParamSpec* spec, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint info, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                      gpointer self);
  static gboolean on_any_drop(GSignalInvocationHint* hint, guint count, const GValue* values,
                              gpointer unused);
  void dropped(GdkDragContext* context, DropPoint at);
  Result<Call> call_from_message(JSCValue* message) const;
  void load(const std::string& uri);
  // Runs a load of the view, learning the web process it starts.
  void watching_process(const std::function<void()>& load);
  void set_process(std::optional<platform::ProcessIdentity> process);
  void apply_options(const WindowOptions& options);
  GdkWindowState window_state() const;

  std::string label_;
  std::string origin_;
  std::string address_;  // the page the window was made with, which a reload loads again
  PageRevivals revivals_;
  std::optional<platform::ProcessIdentity> process_;  // the page's web process, when known
  bool ended_past_ceiling_ = false;  // the guard ended the page's process, which is ending
  bool given_up_ = false;
  std::string token_;
  int min_width_;
  int min_height_;
  bool minimizable_ = true;
  bool maximizable_ = true;
  bool system_frame_ = true;
  int last_x_ = 0;
  int last_y_ = 0;
  struct Place {
    int x = 0;
    int y = 0;
  };
  std::optional<Place> hidden_at_;       // where the window was when it was hidden
  std::optional<PageBox> close_button_;  // where the page draws the window's close button

  GtkWidget* window_ = nullptr;  // null once the toolkit destroyed it
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ResizeEdges> edges_;  // a resizable window without the system's frame
  std::unique_ptr<PageInput> input_;
  WindowHooks hooks_;
  // The local files of the drag over the view, kept from when the view took its data until it
  // is dropped (then they are offered) or another drag comes.
  GdkDragContext* dragging_ = nullptr;
  std::vector<std::filesystem::path> dragged_;
  // Cleared when the window goes, for what answers later (a round trip through the page).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellory::shell::gtk
