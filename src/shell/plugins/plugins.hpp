#pragma once

// The page-callable commands of the shell's plug-ins that need no toolkit: file system, HTTP and
// opener. The registry checks the window grants and the arguments before a handler runs; each
// handler still refuses paths outside its scope and addresses outside its schemes.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "shell/args.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/read_scope.hpp"
#include "shell/plugins/reads_ahead.hpp"
#include "shell/registry.hpp"

namespace pellory::shell::plugins {

// Runs work on threads of one kind (see shell::WorkPools).
using WorkRunner = std::function<void(std::function<void()>)>;

// The data folder's status as the `data_folder` command answers it; run on the main thread.
using FolderStatus = std::function<Result<nlohmann::ordered_json>()>;

struct PluginDeps {
  const ReadScope& file_system;  // the file-system plug-in's scope (the asset scheme has its own)
  SystemOpener& opener;          // used on the main thread only
  WorkRunner run_file_read;      // file reads run here
  WorkRunner run_network;        // HTTP requests run here, apart from the reads
  ReadsAhead* reads_ahead = nullptr;  // answers a file read it has made before the page asked
  FolderStatus folder_status = {};    // empty: the reads handed over come without it
};

// A command's body: plug-in commands need nothing of the application.
using PluginCall = std::function<void(const Call& call, ReplyPtr reply)>;

// A command's name and body; what it takes is in the command table.
struct PluginCommand {
  std::string name;
  PluginCall call;
};
using PluginCommands = std::vector<PluginCommand>;

// "fs.exists", "fs.stat", "fs.read_file", "fs.read_text_file",
// "fs.read_text_head", "fs.read_text_files", "fs.read_dir", "fs.read_folder_texts",
// "fs.take_reads_ahead", "http.fetch",
// "http.fetch_cancel", "opener.open_url", "opener.reveal_item_in_dir". The dependencies must
// outlive the handlers.
NamedHandlers plugin_commands(PluginDeps deps);

// The same commands as plain calls.
PluginCommands plugin_calls(PluginDeps deps);

// Plain calls as the registry's commands, whose handlers also receive the application.
NamedHandlers as_handlers(PluginCommands calls);

}  // namespace pellory::shell::plugins
