#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/linux/line_server.hpp"
#include "platform/linux/single_instance.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/runtime.hpp"
#include "shell/shell.hpp"
#include "shell/test_control.hpp"

namespace pellory::shell::gtk {

// The application over GTK 3: the GTK main loop is the main thread and the only one that
// touches the toolkit; sockets run on the shell's runtime and hand their work back by dispatch.
class GtkApp final : public Application, public ControlTarget {
 public:
  GtkApp(const Context& context, SetupStep setup, platform::InstanceClaim instance,
         std::unique_ptr<WebContext> web_context);
  ~GtkApp() override;

  Window* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  void dispatch(std::function<void()> work) override;
  void exit(int status) override;
  [[noreturn]] void run(RunEventHandler on_event) override;

  std::optional<WindowInfo> window_info(std::string_view label) override;
  bool evaluate(std::string_view label, const std::string& body, EvalDone done) override;

 private:
  void on_ready();
  void create_window(const WindowConfig& config);
  void forget_window(const std::string& label);
  void listen_for_reopen();
  void listen_for_test_control();
  void shut_down();

  const Context& context_;
  SetupStep setup_;
  RunEventHandler on_event_;
  platform::InstanceClaim instance_;
  std::unique_ptr<WebContext> web_context_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  Runtime runtime_;
  std::shared_ptr<platform::LineServer> instance_server_;
  std::shared_ptr<platform::LineServer> control_server_;
  std::string control_path_;
  int exit_status_ = 0;
};

}  // namespace pellory::shell::gtk
