/*
 * Turns one line of JSON into an operation on the running shell and answers with one line of JSON.
 * handle_control_line parses the request, takes its id and picks the operation by "op"; success
 * and failure build the reply line around that id. The operations answer before returning, except
 * eval, whose outcome comes through the callback given to the target.
 */
#include "shell/test_control.hpp"

#include "config/grants.hpp"

namespace pellory::shell {

namespace {

using nlohmann::json;

// Without an indent the dump stays on one line, as line breaks inside strings are escaped. Invalid
// UTF-8 is replaced, since the default handler would throw instead of giving a reply line.
std::string success(const json& id, json value) {
  return json{{"id", id}, {"ok", true}, {"value", std::move(value)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

std::string failure(const json& id, std::string_view error) {
  return json{{"id", id}, {"ok", false}, {"error", error}}.dump(-1, ' ', false,
                                                                json::error_handler_t::replace);
}

// A string field of the request, or nothing when it is missing or not a string.
std::optional<std::string> text_field(const json& request, const char* name) {
  const auto found = request.find(name);
  if (found == request.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void handle_eval(ControlTarget& target, const json& id, const json& request,
                 const std::function<void(std::string)>& reply) {
  const auto label = text_field(request, "window");
  const auto body = text_field(request, "js");
  if (!label || !body) return reply(failure(id, "eval needs \"window\" and \"js\" texts"));
  // The page may answer after this function has returned, so the callback holds its own copies of
  // the id and the reply function.
  const bool started = target.evaluate(*label, *body, [id, reply](Result<json> outcome) {
    reply(outcome ? success(id, std::move(outcome).value()) : failure(id, outcome.error().message));
  });
  // On false the callback is not called, so this is the one reply.
  if (!started) reply(failure(id, "no window labelled " + *label));
}

void handle_window(ControlTarget& target, const json& id, const json& request,
                   const std::function<void(std::string)>& reply) {
  const auto label = text_field(request, "window");
  if (!label) return reply(failure(id, "window needs a \"window\" text"));
  const auto info = target.window_info(*label);
  if (!info) return reply(failure(id, "no window labelled " + *label));
  reply(success(id, window_info_json(*info)));
}

// The window grants as [{"command", "sets": [names]}], so a test can hold them against the
// commands that exist.
json grants_json() {
  json grants = json::array();
  for (const auto& grant : config::command_grants()) {
    json sets = json::array();
    for (const auto& set : config::kPermissionSets) {
      // Each permission set is tested as a bit: a mask of 5 would list sets with bits 1 and 4 and
      // leave out one with bit 2.
      if ((grant.sets & set.set) != 0) sets.push_back(set.name);
    }
    grants.push_back({{"command", grant.command}, {"sets", std::move(sets)}});
  }
  return grants;
}

}  // namespace

json window_info_json(const WindowInfo& info) {
  return json{{"label", info.label},
              {"visible", info.visible},
              {"width", info.width},
              {"height", info.height},
              {"minWidth", info.min_width},
              {"minHeight", info.min_height},
              {"x", info.x},
              {"y", info.y},
              {"minimized", info.minimized},
              {"maximized", info.maximized},
              {"focused", info.focused}};
}

std::string control_failure_line(std::string_view error) {
  return failure(nullptr, error);
}

void handle_control_line(ControlTarget& target, std::string_view line,
                         const std::function<void(std::string)>& reply) {
  // With exceptions off, bad JSON gives a discarded value. The object check must come before the
  // id is read, because value() throws on anything but an object.
  const json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return reply(failure(nullptr, "the request is not a JSON object"));
  }
  const json id = request.value("id", json());
  const auto op = text_field(request, "op");
  if (op == "eval") return handle_eval(target, id, request, reply);
  if (op == "window") return handle_window(target, id, request, reply);
  if (op == "windows") return reply(success(id, target.window_labels()));
  if (op == "commands") return reply(success(id, target.commands()));
  if (op == "grants") return reply(success(id, grants_json()));
  // A missing op, or one that is not a string, equals none of the names above and ends here as
  // "(none)".
  reply(failure(id, "unknown op: " + op.value_or("(none)")));
}

}  // namespace pellory::shell
