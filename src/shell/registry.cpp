/*
 * Keeps a map from command name to handler and table declaration, and answers calls through it.
 * Commands are added first; a call then passes the shutdown check, the name lookup, the grant
 * check and the argument check in that order before its handler runs. Each refusal ends the call
 * with its own text.
 */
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

CommandRegistry::CommandRegistry(const CommandTable& table)
    : table_(table), shutdown_(std::make_shared<Shutdown>()) {}

void CommandRegistry::add(CommandDef command, bool needs_grant) {
  // Looked up before the map is touched, so an undeclared command leaves no entry, and before the
  // name is moved away below. The entry keeps a pointer into the table.
  const DeclaredCommand& declared = table_.at(command.name);
  // A name added twice keeps the later handler.
  entries_[std::move(command.name)] = Entry{std::move(command.handler), &declared, needs_grant};
}

void CommandRegistry::add_program_command(CommandDef command) {
  add(std::move(command), false);
}

void CommandRegistry::add_program_command(std::string name, Handler handler) {
  add(CommandDef{std::move(name), std::move(handler)}, false);
}

void CommandRegistry::add_plugin_command(CommandDef command) {
  add(std::move(command), true);
}

void CommandRegistry::add_plugin_commands(NamedHandlers handlers) {
  for (auto& command : handlers)
    add(std::move(command), true);
}

bool CommandRegistry::knows(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

void CommandRegistry::handle(Application& app, const Call& call, const ReplyPtr& reply) const {
  // Wrapped before the first check so that refusals, too, go through the once-only reply.
  const ReplyPtr once = answered_once(reply, call.command, shutdown_);
  if (shutdown_->begun()) return once->fail(std::string(kShuttingDownText));
  const auto found = entries_.find(call.command);
  if (found == entries_.end()) return once->fail(unknown_command_text(call.command));
  const Entry& entry = found->second;
  // The grant comes before the arguments, so a window without it is not told what is wrong with
  // them.
  if (entry.needs_grant && !is_granted(call.command, call.window_label)) {
    return once->fail(not_granted_text(call.command, call.window_label));
  }
  if (auto checked = check_args(call, entry.declared->args); !checked) {
    return once->fail(checked.error().message);
  }
  run_guarded("command " + call.command, once, [&] { entry.handler(app, call, once); });
}

nlohmann::json CommandRegistry::describe() const {
  nlohmann::json commands = nlohmann::json::array();
  for (const auto& [name, entry] : entries_) {
    commands.push_back({{"name", name},
                        {"args", describe_args(entry.declared->args)},
                        {"grant", entry.needs_grant},
                        {"raw", entry.declared->raw}});
  }
  return commands;
}

}  // namespace pellory::shell
