#include "shell/plugins/plugins.hpp"

#include <cerrno>
#include <memory>

#include "shell/plugins/confined_file.hpp"
#include "shell/plugins/fs_commands.hpp"
#include "shell/plugins/http_commands.hpp"
#include "shell/plugins/url_scope.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

using FsCommand = Result<json> (*)(const ReadScope&, const json&);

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
  return [&scope = deps.file_system, run = deps.run_blocking, command](const Call& call,
                                                                       ReplyPtr reply) {
    run([&scope, command, args = call.args, reply] { answer(reply, command(scope, args)); });
  };
}

Result<std::uint64_t> request_id(const json& args) {
  const auto id = args.find("id");
  // Pages send numbers, which JSON reads as signed when they have no fraction.
  if (id == args.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) {
    return fail("missing or invalid argument `id`");
  }
  return id->get<std::uint64_t>();
}

PluginCall fetch_handler(const PluginDeps& deps, std::shared_ptr<FetchRegistry> fetches) {
  return [run = deps.run_blocking, fetches](const Call& call, ReplyPtr reply) {
    auto request = http_request_from(call.args);
    if (!request) return reply->fail(request.error().message);
    auto id = request_id(call.args);
    if (!id) return reply->fail(id.error().message);
    auto flag = fetches->begin(call.window_label, id.value());
    if (!flag) return reply->fail(flag.error().message);
    run([fetches, window = call.window_label, id = id.value(), flag = flag.value(),
         request = std::move(request.value()), reply] {
      auto response = http_fetch(request, *flag);
      fetches->end(window, id);
      if (!response) return reply->fail(response.error().message);
      reply->ok(to_json(response.value()));
    });
  };
}

PluginCall cancel_handler(std::shared_ptr<FetchRegistry> fetches) {
  return [fetches](const Call& call, ReplyPtr reply) {
    auto id = request_id(call.args);
    if (!id) return reply->fail(id.error().message);
    fetches->cancel(call.window_label, id.value());
    reply->ok(nullptr);
  };
}

Result<std::string> string_argument(const json& args, const char* name) {
  const auto value = args.find(name);
  if (value == args.end() || !value->is_string()) {
    return fail(std::string("missing or invalid argument `") + name + "`");
  }
  return value->get<std::string>();
}

PluginCall open_url_handler(const PluginDeps& deps) {
  return [&opener = deps.opener](const Call& call, ReplyPtr reply) {
    auto url = string_argument(call.args, "url");
    if (!url) return reply->fail(url.error().message);
    if (auto allowed = check_open_url(url.value()); !allowed) return answer(reply, allowed);
    answer(reply, opener.open_url(url.value()));
  };
}

// Reveals only what pages may read, and only what exists.
PluginCall reveal_handler(const PluginDeps& deps) {
  return [&opener = deps.opener, &scope = deps.file_system](const Call& call, ReplyPtr reply) {
    auto path = string_argument(call.args, "path");
    if (!path) return reply->fail(path.error().message);
    auto confined = scope.confine(path.value());
    if (!confined) return reply->fail(confined.error().message);
    std::error_code error;
    if (!fs::exists(confined.value(), error)) {
      return reply->fail(os_error_text(error ? error.value() : ENOENT));
    }
    answer(reply, opener.reveal(confined.value()));
  };
}

}  // namespace

std::vector<std::pair<std::string, PluginCall>> plugin_calls(PluginDeps deps) {
  auto fetches = std::make_shared<FetchRegistry>();
  return {
      {"fs.exists", fs_handler(deps, fs_exists)},
      {"fs.stat", fs_handler(deps, fs_stat)},
      {"fs.read_file", fs_handler(deps, fs_read_file)},
      {"fs.read_text_file", fs_handler(deps, fs_read_text_file)},
      {"fs.read_dir", fs_handler(deps, fs_read_dir)},
      {"http.fetch", fetch_handler(deps, fetches)},
      {"http.fetch_cancel", cancel_handler(fetches)},
      {"opener.open_url", open_url_handler(deps)},
      {"opener.reveal_item_in_dir", reveal_handler(deps)},
  };
}

std::vector<std::pair<std::string, Handler>> as_handlers(
    std::vector<std::pair<std::string, PluginCall>> calls) {
  std::vector<std::pair<std::string, Handler>> handlers;
  for (auto& [name, body] : calls) {
    handlers.emplace_back(name, [body = std::move(body)](Application&, const Call& call,
                                                         ReplyPtr reply) { body(call, reply); });
  }
  return handlers;
}

std::vector<std::pair<std::string, Handler>> plugin_commands(PluginDeps deps) {
  return as_handlers(plugin_calls(std::move(deps)));
}

}  // namespace pellory::shell::plugins
