#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/linux/line_server.hpp"
#include "platform/linux/single_instance.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/memory_guard.hpp"
#include "shell/runtime.hpp"
#include "shell/shell.hpp"
#include "shell/test_control.hpp"

namespace pellory::shell::gtk {

// The application over GTK 3: the GTK main loop is the main thread and the only one that
// touches the toolkit; sockets run on the shell's runtime and hand their work back by dispatch.
class GtkApp final : public Application, public ControlTarget {
 public:
  GtkApp(const Context& context, SetupStep setup, CommandRegistry commands,
         platform::InstanceClaim instance, std::unique_ptr<WebContext> web_context);
  ~GtkApp() override;

  Window* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  void dispatch(std::function<void()> work) override;
  void exit(int status) override;
  void end() override;
  void release_instance() override;
  Result<void> create_window(const WindowOptions& options) override;
  EventListeners& listeners() override { return listeners_; }
  OfferedFiles* offered_files() override { return &offered_; }
  void deliver(std::string_view label, const EventMessage& message) override;
  [[noreturn]] void run(RunEventHandler on_event) override;

  // Ends the application unless the page of the window with this label answers in time: a
  // page that heard a quit ends it itself.
  void end_unless_answered(std::string_view label);

  // The toolkit window of a label, for dialogs parented to it; null when there is none.
  GtkWindow* gtk_window(std::string_view label);

  std::optional<WindowInfo> window_info(std::string_view label) override;
  bool evaluate(std::string_view label, const std::string& body, EvalDone done) override;
  nlohmann::json commands() const override { return commands_.describe(); }

 private:
  void on_ready();
  void open_declared_window(const WindowConfig& config);
  void open_window(const WindowOptions& options, int min_width, int min_height);
  WindowHooks hooks_for(const std::string& label);
  void forget_window(const std::string& label);
  void page_ended(const std::string& label, PageEnd end);
  bool close_unasked(const std::string& label);
  void quit_asked();
  void listen_for_reopen();
  void listen_for_test_control();
  void end_on_signals();
  // Holds each window's web process to the windows' ceiling (memory_guard.hpp).
  void guard_window_memory();
  void shut_down();

  const Context& context_;
  SetupStep setup_;
  CommandRegistry commands_;
  EventListeners listeners_;
  OfferedFiles offered_;
  RunEventHandler on_event_;
  platform::InstanceClaim instance_;
  std::unique_ptr<WebContext> web_context_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  Runtime runtime_;
  std::shared_ptr<platform::LineServer> instance_server_;
  std::shared_ptr<platform::LineServer> control_server_;
  std::string control_path_;
  int exit_status_ = 0;
  bool ending_ = false;
  std::shared_ptr<MemoryGuard> memory_guard_;  // once the windows' ceiling is known
};

}  // namespace pellory::shell::gtk
