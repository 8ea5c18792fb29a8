#include "program/setup.hpp"

#include <iostream>

namespace pellory {

namespace {

// The bundle move ends the application through the shell's loop.
class ExitThroughShell final : public mac_bundle::Application {
 public:
  explicit ExitThroughShell(shell::Application& app) : app_(app) {}
  void exit(int code) override { app_.exit(code); }

 private:
  shell::Application& app_;
};

}  // namespace

void run_setup_step(shell::Application& app, const SetupDeps& deps) {
  // The dialogs may call back after this step returns, so the adapter lives as long as the app.
  static ExitThroughShell exit_through_shell(app);
  static const mac_bundle::System system;
  mac_bundle::offer_move(mac_bundle::Host{deps.dialogs, exit_through_shell, system});
  if (auto taken = data_folder::restore(deps.data_folder, std::cerr)) {
    if (deps.folder_taken) deps.folder_taken(*taken);
    return;
  }
  if (deps.folder_placed) deps.folder_placed();
  // The update task starts last, after the data folder is placed.
  if (deps.start_updates) deps.start_updates();
}

}  // namespace pellory
