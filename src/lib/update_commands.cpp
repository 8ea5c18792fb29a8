/*
 * Builds the table that ties three page commands to one shared updater. Status is answered at once
 * from the updater's state, while the check and the install first test the calling window's label
 * and then go to `run_blocking`. Each handler keeps its own copy of `deps`, but `updates` inside
 * it is a reference, so the updater must outlive the table and any work still running.
 */
#include "lib/update_commands.hpp"

#include "shell/shell.hpp"

namespace pellory::update {

using shell::Call;
using shell::ReplyPtr;

shell::NamedHandlers update_commands(const CommandDeps& deps) {
  shell::NamedHandlers table;
  table.emplace_back("update_status", [deps](shell::Application&, const Call&, ReplyPtr reply) {
    reply->ok(to_json(deps.updates.state()));
  });
  table.emplace_back("update_check", [deps](shell::Application&, const Call& call, ReplyPtr reply) {
    if (auto allowed = ensure_main(call.window_label); !allowed) {
      return reply->fail(allowed.error().message);
    }
    // `reply` is captured by value to keep it alive until the work ends. The answer is the state
    // read after the check.
    deps.run_blocking([deps, reply] {
      deps.updates.check();
      reply->ok(to_json(deps.updates.state()));
    });
  });
  table.emplace_back("update_install",
                     [deps](shell::Application& app, const Call& call, ReplyPtr reply) {
                       if (auto allowed = ensure_main(call.window_label); !allowed) {
                         return reply->fail(allowed.error().message);
                       }
                       // `app` is captured by reference, so it must still exist when the install
                       // finishes.
                       deps.run_blocking([deps, reply, &app] {
                         if (auto installed = deps.updates.install(); !installed) {
                           return reply->fail(installed.error().message);
                         }
                         // The call is never answered: the new program starts and this one ends.
                         app.dispatch([deps] { deps.restart(); });
                       });
                     });
  return table;
}

}  // namespace pellory::update
