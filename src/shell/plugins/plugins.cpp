/*
 * Binds each plug-in command name to a body that reads its arguments, starts the work and answers
 * through the reply. File reads and HTTP requests go to the runners in the dependencies, while the
 * opener is called directly and answers through a callback. A bad argument is answered before any
 * work starts where the body itself reads the arguments. The fetch and cancel bodies share one
 * registry, keyed by window label and id, which is how a cancel finds a running fetch.
 */
#include "shell/plugins/plugins.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "shell/plugins/confined_file.hpp"
#include "shell/plugins/fs_commands.hpp"
#include "shell/plugins/http_commands.hpp"
#include "shell/plugins/reads_handover.hpp"
#include "shell/plugins/url_scope.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

using FsCommand = Result<json> (*)(const ReadScope&, const Call&);

void answer(const ReplyPtr& reply, Result<json> result) {
  if (result) {
    reply->ok(std::move(result.value()));
  } else {
    reply->fail(result.error().message);
  }
}

void answer(const ReplyPtr& reply, Result<void> result) {
  if (result) {
    reply->ok(nullptr);
  } else {
    reply->fail(result.error().message);
  }
}

PluginCall fs_handler(const PluginDeps& deps, FsCommand command) {
  // `deps` may be gone when the body runs. The reference capture binds to the scope object itself,
  // not to the field, and the runner and the pointer are copied, so only what they refer to must
  // outlive the body.
  return [&scope = deps.file_system, run = deps.run_file_read, ahead = deps.reads_ahead, command](
             const Call& call, ReplyPtr reply) {
    // Looked up on the read's thread too: a large answer is encoded there, off the main thread.
    run([&scope, ahead, command, call, reply] {
      // A true result means the call has been dealt with from the reads ahead; running the command
      // as well would answer the same reply twice.
      if (ahead != nullptr && ahead->answer(call, reply)) return;
      answer(reply, command(scope, call));
    });
  };
}

// Every read made ahead in one answer, once they have all ended, with the data folder's status
// as it is when the call comes. Without reads ahead the answer holds none.
PluginCall take_reads_handler(const PluginDeps& deps) {
  return [run = deps.run_file_read, ahead = deps.reads_ahead, status = deps.folder_status](
             const Call&, ReplyPtr reply) {
    std::optional<Result<std::string>> folder;
    // Asked before the work moves to the reads' thread, because the status may only be taken on
    // the main thread. An error is carried inside the answer and does not fail the whole call;
    // with no status function `folder` stays empty.
    if (status) {
      auto known = status();
      // The replace handler turns bytes that are not valid UTF-8 into the replacement character;
      // the default handler would throw.
      folder = known ? Result<std::string>(known.value().dump(
                           -1, ' ', false, nlohmann::json::error_handler_t::replace))
                     : Result<std::string>(known.error());
    }
    if (ahead == nullptr) return reply->ok_encoded(handed_over_text(folder, {}));
    // Handed over on the reads' thread: a large answer is put together there, off the main one.
    run([ahead, folder = std::move(folder), reply] {
      ahead->take_all([folder, reply](std::vector<ReadsAhead::TakenRead> reads) {
        reply->ok_encoded(handed_over_text(folder, reads));
      });
    });
  };
}

PluginCall fetch_handler(const PluginDeps& deps, std::shared_ptr<FetchRegistry> fetches) {
  return [run = deps.run_network, fetches](const Call& call, ReplyPtr reply) {
    // All arguments are checked before the fetch is registered, so a refused call leaves no entry
    // behind in the registry.
    auto request = http_request_from(call);
    if (!request) return reply->fail(request.error().message);
    auto id = unsigned_arg(call, "id");
    if (!id) return reply->fail(id.error().message);
    // A caller may keep less than the plug-in's own limit: a page fetch has no use for a
    // large file, and every byte kept travels to the page.
    std::size_t body_limit = kMaxResponseBodyBytes;
    if (!any_arg(call, "maxBytes").is_null()) {
      auto asked = unsigned_arg(call, "maxBytes");
      if (!asked) return reply->fail(asked.error().message);
      // The page can lower the limit but not raise it: asking for 1000 keeps 1000 bytes, asking
      // for more than the plug-in's limit keeps that limit. The minimum is taken in 64 bits, so
      // the cast cannot cut off a large number.
      body_limit = static_cast<std::size_t>(std::min<std::uint64_t>(asked.value(), body_limit));
    }
    // Registered before the work is queued, so a cancel that comes while the request still waits
    // for a thread finds it.
    auto flag = fetches->begin(call.window_label, id.value());
    if (!flag) return reply->fail(flag.error().message);
    run([fetches, window = call.window_label, id = id.value(), flag = flag.value(),
         request = std::move(request.value()), body_limit, reply] {
      auto response = http_fetch(request, *flag, body_limit);
      // Ended before either reply is sent, on failure as on success, so the id is off the registry
      // by the time the page hears the outcome.
      fetches->end(window, id);
      if (!response) return reply->fail(response.error().message);
      reply->ok(to_json(response.value()));
    });
  };
}

PluginCall cancel_handler(std::shared_ptr<FetchRegistry> fetches) {
  return [fetches](const Call& call, ReplyPtr reply) {
    auto id = unsigned_arg(call, "id");
    if (!id) return reply->fail(id.error().message);
    // The window label comes from the call, not from its arguments, so a page names only fetches
    // of its own window. The null reply does not wait for the fetch, which sends its own answer
    // when it returns.
    fetches->cancel(call.window_label, id.value());
    reply->ok(nullptr);
  };
}

// The opener answers later, on the main thread.
SystemOpener::Done answer_later(ReplyPtr reply) {
  return [reply = std::move(reply)](Result<void> done) { answer(reply, done); };
}

PluginCall open_url_handler(const PluginDeps& deps) {
  return [&opener = deps.opener](const Call& call, ReplyPtr reply) {
    auto url = string_arg(call, "url");
    if (!url) return reply->fail(url.error().message);
    // The opener counts on a checked address, so the check comes first and a refusal is answered
    // here without calling it.
    if (auto allowed = check_open_url(url.value()); !allowed) return answer(reply, allowed);
    opener.open_url(url.value(), answer_later(reply));
  };
}

// Reveals only what pages may read, and only what exists.
PluginCall reveal_handler(const PluginDeps& deps) {
  return [&opener = deps.opener, &scope = deps.file_system](const Call& call, ReplyPtr reply) {
    auto path = string_arg(call, "path");
    if (!path) return reply->fail(path.error().message);
    // The existence check and the opener both get the resolved path, not the page's text, so they
    // act on the path the scope admitted.
    auto confined = scope.confine(path.value());
    if (!confined) return reply->fail(confined.error().message);
    std::error_code error;
    if (!fs::exists(confined.value(), error)) {
      // A missing item gives false with no error set, so ENOENT supplies the text; a lookup that
      // failed otherwise, such as on a closed folder, reports its own error.
      return reply->fail(os_error_text(error ? error.value() : ENOENT));
    }
    opener.reveal(confined.value(), answer_later(reply));
  };
}

}  // namespace

PluginCommands plugin_calls(PluginDeps deps) {
  // Shared by the fetch and cancel bodies of this one list. Another call of plugin_calls makes
  // another registry, whose cancel cannot reach these fetches.
  auto fetches = std::make_shared<FetchRegistry>();
  return {
      {"fs.exists", fs_handler(deps, fs_exists)},
      {"fs.stat", fs_handler(deps, fs_stat)},
      {"fs.read_file", fs_handler(deps, fs_read_file)},
      {"fs.read_text_file", fs_handler(deps, fs_read_text_file)},
      {"fs.read_text_head", fs_handler(deps, fs_read_text_head)},
      {"fs.read_text_files", fs_handler(deps, fs_read_text_files)},
      {"fs.read_dir", fs_handler(deps, fs_read_dir)},
      {"fs.read_folder_texts", fs_handler(deps, fs_read_folder_texts)},
      {"fs.take_reads_ahead", take_reads_handler(deps)},
      {"http.fetch", fetch_handler(deps, fetches)},
      {"http.fetch_cancel", cancel_handler(fetches)},
      {"opener.open_url", open_url_handler(deps)},
      {"opener.reveal_item_in_dir", reveal_handler(deps)},
  };
}

// Keeps the order of the calls. The list is this function's own, so each body can be moved out of
// it.
NamedHandlers as_handlers(PluginCommands calls) {
  NamedHandlers handlers;
  for (auto& command : calls) {
    handlers.push_back(CommandDef{
        command.name, [body = std::move(command.call)](Application&, const Call& call,
                                                       ReplyPtr reply) { body(call, reply); }});
  }
  return handlers;
}

NamedHandlers plugin_commands(PluginDeps deps) {
  return as_handlers(plugin_calls(std::move(deps)));
}

}  // namespace pellory::shell::plugins
