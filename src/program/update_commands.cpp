/*
 * Binds the page's update commands to one shared Updates object. Each handler copies deps, but the
 * references inside it stay references, so the objects they name must outlive the handlers and the
 * work they post. Status is answered straight from the stored state, while check and install first
 * test the calling window and then post the slow part.
 */
#include "program/update_commands.hpp"

#include "shell/shell.hpp"

namespace pellory::update {

using shell::Call;
using shell::ReplyPtr;

namespace {

shell::Handler status_handler(const CommandDeps& deps) {
  return [deps](shell::Application&, const Call&, ReplyPtr reply) {
    reply->ok(to_json(deps.updates.state()));
  };
}

shell::Handler check_handler(const CommandDeps& deps) {
  return [deps](shell::Application&, const Call& call, ReplyPtr reply) {
    if (auto allowed = ensure_main(call.window_label); !allowed) {
      return reply->fail(allowed.error().message);
    }
    deps.pools.post(
        shell::WorkKind::kNetwork,
        [deps, reply] {
          deps.updates.check();
          // If another check is already running, check() returns at once and the answer may be a
          // passing state such as "checking".
          reply->ok(to_json(deps.updates.state()));
        },
        reply);
  };
}

shell::Handler install_handler(const CommandDeps& deps) {
  return [deps](shell::Application& app, const Call& call, ReplyPtr reply) {
    if (auto allowed = ensure_main(call.window_label); !allowed) {
      return reply->fail(allowed.error().message);
    }
    deps.pools.post(
        shell::WorkKind::kNetwork,
        [deps, reply, &app] {
          // A failure is answered here, and the program keeps running without a restart.
          if (auto installed = deps.updates.install(); !installed) {
            return reply->fail(installed.error().message);
          }
          // The call is never answered: the new program starts and this one ends.
          app.dispatch([deps] { deps.restart(); });
        },
        reply);
  };
}

}  // namespace

shell::NamedHandlers update_commands(const CommandDeps& deps) {
  shell::NamedHandlers table;
  table.push_back({.name = "update_status", .handler = status_handler(deps)});
  table.push_back({.name = "update_check", .handler = check_handler(deps)});
  table.push_back({.name = "update_install", .handler = install_handler(deps)});
  return table;
}

}  // namespace pellory::update
