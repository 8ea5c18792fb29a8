#include "shell/plugins/http_commands.hpp"

#include "lib/file_write.hpp"
#include "shell/args.hpp"
#include "shell/plugins/base64.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

constexpr std::string_view kHeadersKind = "an object of texts or a list of [name, value] texts";

Result<Headers> headers_from(const Call& call, const json& value) {
  const auto refused = [&call] {
    return fail(ill_typed_argument_text(call.command, "headers", kHeadersKind));
  };
  Headers headers;
  if (value.is_object()) {
    for (const auto& [name, text] : value.items()) {
      if (!text.is_string()) return refused();
      headers.emplace_back(name, text.get<std::string>());
    }
    return headers;
  }
  if (!value.is_array()) return refused();
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return refused();
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

}  // namespace

Result<HttpRequest> http_request_from(const Call& call) {
  HttpRequest request;
  auto url = string_arg(call, "url");
  if (!url) return url.error();
  request.url = std::move(url.value());
  auto method = optional_string_arg(call, "method");
  if (!method) return method.error();
  if (method.value()) request.method = std::move(*method.value());
  if (const json headers = any_arg(call, "headers"); !headers.is_null()) {
    auto parsed = headers_from(call, headers);
    if (!parsed) return parsed.error();
    request.headers = std::move(parsed.value());
  }
  auto body = optional_string_arg(call, "body");
  if (!body) return body.error();
  request.body = std::move(body.value());
  return request;
}

json to_json(const HttpResponse& response) {
  json headers = json::array();
  for (const auto& [name, value] : response.headers) {
    headers.push_back({lossy_utf8(name), lossy_utf8(value)});
  }
  const auto& body = response.body;
  return {
      {"status", response.status},
      {"statusText", lossy_utf8(response.status_text)},
      {"url", lossy_utf8(response.url)},
      {"headers", std::move(headers)},
      {"body", base64_encode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()})}};
}

}  // namespace pellory::shell::plugins
