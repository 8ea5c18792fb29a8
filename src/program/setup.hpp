#pragma once

// The setup step: run once on the main thread when the loop is ready and `main` exists, before
// the first page call. It never fails; the data-folder restore writes its one line to standard
// error, the other steps are silent.

#include <functional>

#include "bundle/bundle.hpp"
#include "data_folder/context.hpp"
#include "data_folder/restore.hpp"
#include "shell/shell.hpp"

namespace pellory {

struct SetupDeps {
  mac_bundle::Dialogs& dialogs;
  const data_folder::Context& data_folder;
  // Called when another running instance holds the data folder: this one must leave it.
  std::function<void(const data_folder::TakenFolder&)> folder_taken;
  // Called once the data folder is placed and granted, before the updates start; empty: nothing.
  std::function<void()> folder_placed;
  // Starts the daily update task; empty: no updates.
  std::function<void()> start_updates;
};

void run_setup_step(shell::Application& app, const SetupDeps& deps);

}  // namespace pellory
