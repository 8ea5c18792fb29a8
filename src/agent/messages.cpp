#include "agent/messages.hpp"

#include "agent/framing.hpp"

namespace pellory::agent {

using nlohmann::json;

std::optional<json> parse_line(std::string_view line) {
  if (!nesting_within(line, kMaxJsonDepth)) return std::nullopt;
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<json> id_of(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_number() || id->is_string())) return std::nullopt;
  return *id;
}

std::optional<std::string> method_of(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return std::nullopt;
  return method->get<std::string>();
}

std::string success(const json& id, json result) {
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}.dump();
}

std::string failure(const json& id, int code, std::string_view message) {
  return json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}}
      .dump();
}

std::string tool_refusal(const json& id, std::string_view text) {
  json content = json::array({json{{"text", text}, {"type", "text"}}});
  return success(id, json{{"content", std::move(content)}, {"isError", true}});
}

}  // namespace pellory::agent
