#include "shell/registry.hpp"

#include "shell/grants.hpp"

namespace pellory::shell {

std::string unknown_command_text(std::string_view command) {
  return "unknown command: " + std::string(command);
}

std::string not_granted_text(std::string_view command, std::string_view window_label) {
  return "command " + std::string(command) + " is not allowed in the window \"" +
         std::string(window_label) + "\"";
}

void CommandRegistry::add_program_command(std::string name, Handler handler) {
  entries_[std::move(name)] = Entry{std::move(handler), false};
}

void CommandRegistry::add_plugin_command(std::string name, Handler handler) {
  entries_[std::move(name)] = Entry{std::move(handler), true};
}

void CommandRegistry::add_plugin_commands(NamedHandlers handlers) {
  for (auto& [name, handler] : handlers)
    add_plugin_command(std::move(name), std::move(handler));
}

bool CommandRegistry::knows(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

void CommandRegistry::handle(Application& app, const Call& call, const ReplyPtr& reply) const {
  const auto found = entries_.find(call.command);
  if (found == entries_.end()) return reply->fail(unknown_command_text(call.command));
  const Entry& entry = found->second;
  if (entry.needs_grant && !is_granted(call.command, call.window_label)) {
    return reply->fail(not_granted_text(call.command, call.window_label));
  }
  entry.handler(app, call, reply);
}

}  // namespace pellory::shell
