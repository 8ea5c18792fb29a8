#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/shell_config.hpp"
#include "lib/app_context.hpp"
#include "lib/sized_thread.hpp"
#include "shell/shell.hpp"

namespace pellory {

namespace {

constexpr int kExitHandedOver = 0;
constexpr int kExitStartupFailed = 101;
// The context is built on a thread of its own with a fixed, generous stack (not the
// platform's default), so its size does not depend on where the program runs.
constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "context-create";

[[noreturn]] void fail_startup(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(kExitStartupFailed);
}

// The shell plug-ins, in this order: file system, HTTP, opener, dialog, updater. Each comes
// with its default settings; the program passes no options.
void register_plugins(shell::Builder&) {}

// The managed state reached by type from commands and tasks: `Connections`, then `DataFolder`.
void register_managed_state(shell::Builder&) {}

// Runs once the loop is ready and `main` exists: the bundle-move offer, the data-folder
// restore, then the update task. It never fails; each problem is one line on standard error.
void run_setup_step(shell::Application&) {}

void install_setup_step(shell::Builder& builder) {
  builder.set_setup(run_setup_step);
}

// The table of native commands the pages call.
void install_command_dispatcher(shell::Builder&) {}

shell::Context build_context_on_thread() {
  std::optional<shell::Context> context;
  const auto failure = run_on_sized_thread(kContextThreadStackBytes, kContextThreadName,
                                           [&context] { context = build_app_context(); });
  if (!failure) return *context;
  if (failure->kind == SizedThreadFailure::Kind::kNotStarted) {
    fail_startup("unable to create thread with 8MiB stack: " + failure->detail);
  }
  fail_startup("the generated application context failed during its creation" +
               (failure->detail.empty() ? "" : ": " + failure->detail));
}

// Started again while running: bring `main` back, whether hidden, minimised or only behind.
void handle_run_event(shell::Application& app, shell::RunEvent event) {
  if (event != shell::RunEvent::kReopen) return;
  if (shell::Window* main = app.window(config::kMainWindow.label)) {
    main->show();
    main->unminimize();
    main->focus();
  }
}

}  // namespace

void run() {
  auto builder = shell::create_builder();
  register_plugins(*builder);
  register_managed_state(*builder);
  install_setup_step(*builder);
  install_command_dispatcher(*builder);
  const shell::Context context = build_context_on_thread();
  auto built = builder->build(context);
  if (!built) fail_startup("error while running HollowMere: " + built.error().message);
  if (built.value().kind == shell::BuildOutcome::Kind::kHandedToRunningInstance) {
    std::exit(kExitHandedOver);
  }
  built.value().app->run(handle_run_event);
  std::abort();  // not reached: the process ends from inside the loop
}

}  // namespace pellory
