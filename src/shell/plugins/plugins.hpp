#pragma once

// The page-callable commands of the shell's plug-ins that need no toolkit: file system, HTTP and
// opener. The bridge checks the window grants before a handler runs; each handler still refuses
// paths outside its scope and addresses outside its schemes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/commands.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// Runs work on the blocking pool.
using BlockingRunner = std::function<void(std::function<void()>)>;

struct PluginDeps {
  const ReadScope& file_system;  // the file-system plug-in's scope (the asset scheme has its own)
  SystemOpener& opener;          // used on the main thread only
  BlockingRunner run_blocking;   // file reads and HTTP requests run here
};

// A command's body: plug-in commands need nothing of the application.
using PluginCall = std::function<void(const Call& call, ReplyPtr reply)>;

// "fs.exists", "fs.stat", "fs.read_file", "fs.read_text_file", "fs.read_dir", "http.fetch",
// "http.fetch_cancel", "opener.open_url", "opener.reveal_item_in_dir". The dependencies must
// outlive the handlers.
std::vector<std::pair<std::string, Handler>> plugin_commands(PluginDeps deps);

// The same commands as plain calls.
std::vector<std::pair<std::string, PluginCall>> plugin_calls(PluginDeps deps);

// Plain calls as the bridge's handlers, which also receive the application.
std::vector<std::pair<std::string, Handler>> as_handlers(
    std::vector<std::pair<std::string, PluginCall>> calls);

}  // namespace pellory::shell::plugins
