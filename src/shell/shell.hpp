#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "shell/context.hpp"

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
  bool focused = false;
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
};

// Loop events the program may react to; everything else stays with the shell.
enum class RunEvent {
  kReopen,  // the running application was started again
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
  // Runs `work` on the main thread soon; callable from any thread.
  virtual void dispatch(std::function<void()> work) = 0;
  // Asks the loop to end; the process then exits with `status`.
  virtual void exit(int status) = 0;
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
  virtual Result<BuildOutcome> build(const Context& context) = 0;
};

// The builder of the platform's backend, with its defaults.
std::unique_ptr<Builder> create_builder();

}  // namespace pellory::shell
