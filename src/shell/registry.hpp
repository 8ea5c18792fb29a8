#pragma once

// The table of every command a page can call: the program's own and the plug-ins'. Plug-in
// commands run only when the window grants allow them for the calling window; program
// commands check their caller themselves.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/commands.hpp"

namespace pellory::shell {

using NamedHandlers = std::vector<std::pair<std::string, Handler>>;

std::string unknown_command_text(std::string_view command);
std::string not_granted_text(std::string_view command, std::string_view window_label);

class CommandRegistry {
 public:
  void add_program_command(std::string name, Handler handler);
  void add_plugin_command(std::string name, Handler handler);
  void add_plugin_commands(NamedHandlers handlers);

  bool knows(std::string_view name) const;

  // Runs the call's handler, or refuses it (unknown name, no grant) through the reply.
  void handle(Application& app, const Call& call, const ReplyPtr& reply) const;

 private:
  struct Entry {
    Handler handler;
    bool needs_grant = false;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace pellory::shell
