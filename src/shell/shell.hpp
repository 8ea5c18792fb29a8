#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/offered_files.hpp"
#include "shell/registry.hpp"

namespace pellory::shell {

// What a window reports about itself (logical pixels).
struct WindowInfo {
  std::string label;
  bool visible = false;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  int x = 0;
  int y = 0;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
};

// A rectangle of a window's page, in logical pixels from the page's top left corner.
struct PageBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// A native window hosting a web view, known to the shell by its label. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual WindowInfo info() const = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // Maximises the window, or restores a maximised one; nothing for a window that is not
  // maximizable.
  virtual void toggle_maximize() = 0;
  // Asks to close, as the system's close button does: a page listening for close requests
  // decides; otherwise the window goes.
  virtual void close() = 0;
  // Closes at once, without asking the page.
  virtual void destroy() = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  // Starts moving the window with the pointer button that is down now.
  virtual void start_dragging() = 0;
  virtual void set_size(int width, int height) = 0;
  // "light", "dark", or nothing to follow the system.
  virtual void set_theme(std::optional<std::string> theme) = 0;
  virtual double scale_factor() const = 0;
  virtual std::string title() const = 0;
  // Where the page draws the window's close button (a window without the system's frame): a
  // press there closes the window as the desktop's close does when the page does not answer.
  virtual void set_close_button(PageBox box) = 0;
  // The page works through the user's own act (a paste read from the clipboard and filed), or
  // has done so: meanwhile a close or a quit waits for the keys typed before it as long as the
  // page keeps working, within the bound on that wait, rather than take it for stuck.
  virtual void set_busy(bool working) = 0;
};

// A window a page asks for; sizes and positions are logical pixels.
struct WindowOptions {
  std::string label;
  std::string url;  // a path of the app-local origin, or an address within it
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> x;
  std::optional<int> y;
  bool decorations = true;
  // The page draws the title bar and the window's buttons; the system draws neither.
  bool overlay_title_bar = false;
  bool transparent = false;
  // "#rrggbb" the window shows until its page's first frame; empty, the toolkit's own colour.
  std::string ground;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool drag_drop = true;  // the shell's own handling of dropped files
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
};

// Loop events the program may react to; everything else stays with the shell.
enum class RunEvent {
  kReopen,   // the running application was started again
  kExiting,  // the event loop has ended and the process is about to end
};

class Application;
using RunEventHandler = std::function<void(Application&, RunEvent)>;
using SetupStep = std::function<void(Application&)>;

// The running application. Main thread only, except `dispatch`.
class Application {
 public:
  virtual ~Application() = default;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Opens a new web-view window; fails with a text when the label is taken or the options
  // are refused. Everyone listening hears kWindowCreatedEvent.
  virtual Result<void> create_window(const WindowOptions& options) = 0;
  // Which window listens to which event; the "event.*" commands keep it.
  virtual EventListeners& listeners() = 0;
  // Delivers an event to one window when it listens to it.
  virtual void deliver(std::string_view label, const EventMessage& message) = 0;
  // Runs `work` on the main thread soon; callable from any thread.
  virtual void dispatch(std::function<void()> work) = 0;
  // Asks the loop to end; the process then exits with `status`.
  virtual void exit(int status) = 0;
  // Ends the application as closing every window would: a page that keeps its close request
  // hears it and may first save what it holds; the loop ends once every window is gone, or
  // after a bound when a page does not let its window go. Exits with status 0.
  virtual void end() = 0;
  // Gives up being the running instance: stops listening for re-opens and releases the
  // single-instance lock and socket, so that a new instance can start as the primary one.
  virtual void release_instance() = 0;
  // The files the user dropped on or chose in the windows; none where the backend hears of no
  // drops.
  virtual OfferedFiles* offered_files() { return nullptr; }
  // Hands the calling (main) thread to the event loop until the process ends.
  [[noreturn]] virtual void run(RunEventHandler on_event) = 0;
};

// What building the application led to.
struct BuildOutcome {
  enum class Kind {
    kBuilt,                    // `app` is ready to run
    kHandedToRunningInstance,  // another instance runs and was asked to re-open; this one ends
  };
  Kind kind = Kind::kBuilt;
  std::unique_ptr<Application> app;
};

// Collects what the program registers before the application exists.
class Builder {
 public:
  virtual ~Builder() = default;
  // Runs once when the loop is ready, after the declared windows exist.
  virtual void set_setup(SetupStep step) = 0;
  // The commands pages may call; the shell's own window and event commands are already in.
  virtual CommandRegistry& commands() = 0;
  virtual Result<BuildOutcome> build(const Context& context) = 0;
};

// The builder of the platform's backend, with its defaults.
std::unique_ptr<Builder> create_builder();

}  // namespace pellory::shell
