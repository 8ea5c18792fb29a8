#pragma once

// The handlers of every command a page can call: the program's own and the plug-ins'. Each
// command's arguments are declared in the command table (shell/command_table.hpp); the registry
// checks them before the handler runs, runs the handler inside a guard and makes sure the call
// is answered exactly once. Plug-in commands run only when the window grants allow them for the
// calling window; program commands check their caller themselves.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/args.hpp"
#include "shell/command_table.hpp"
#include "shell/commands.hpp"
#include "shell/guard.hpp"

namespace pellory::shell {

// One command: its name and its handler. What it takes is in the command table; a command
// whose body is raw bytes there reads its body and headers itself.
struct CommandDef {
  std::string name;
  Handler handler;
};
using NamedHandlers = std::vector<CommandDef>;

std::string unknown_command_text(std::string_view command);
std::string not_granted_text(std::string_view command, std::string_view window_label);

class CommandRegistry {
 public:
  // The table must outlive the registry.
  explicit CommandRegistry(const CommandTable& table = command_table());

  // Each throws std::logic_error for a command that the table does not declare.
  void add_program_command(CommandDef command);
  void add_program_command(std::string name, Handler handler);
  void add_plugin_command(CommandDef command);
  void add_plugin_commands(NamedHandlers handlers);

  bool knows(std::string_view name) const;

  // Runs the call's handler, or refuses it (unknown name, no grant, bad arguments, shutting
  // down) through the reply. Whatever the handler does, the call is answered exactly once.
  void handle(Application& app, const Call& call, const ReplyPtr& reply) const;

  // From now on calls are refused with kShuttingDownText, and replies dropped unanswered say so.
  void begin_shutdown() const { shutdown_->begin(); }
  const ShutdownPtr& shutdown() const { return shutdown_; }

  // Every command with its arguments: [{"name", "args", "grant", "raw"}], for test tools.
  nlohmann::json describe() const;

 private:
  struct Entry {
    Handler handler;
    const DeclaredCommand* declared = nullptr;
    bool needs_grant = false;
  };
  void add(CommandDef command, bool needs_grant);

  const CommandTable& table_;
  std::map<std::string, Entry, std::less<>> entries_;
  ShutdownPtr shutdown_;
};

}  // namespace pellory::shell
