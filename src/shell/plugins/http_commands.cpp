#include "shell/plugins/http_commands.hpp"

#include "lib/file_write.hpp"
#include "shell/plugins/base64.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

Result<Headers> headers_from(const json& value) {
  Headers headers;
  if (value.is_object()) {
    for (const auto& [name, text] : value.items()) {
      if (!text.is_string()) return fail("invalid argument `headers`");
      headers.emplace_back(name, text.get<std::string>());
    }
    return headers;
  }
  if (!value.is_array()) return fail("invalid argument `headers`");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return fail("invalid argument `headers`");
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

}  // namespace

Result<HttpRequest> http_request_from(const json& args) {
  HttpRequest request;
  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return fail("missing or invalid argument `url`");
  request.url = url->get<std::string>();
  if (const auto method = args.find("method"); method != args.end() && !method->is_null()) {
    if (!method->is_string()) return fail("invalid argument `method`");
    request.method = method->get<std::string>();
  }
  if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    auto parsed = headers_from(*headers);
    if (!parsed) return parsed.error();
    request.headers = std::move(parsed.value());
  }
  if (const auto body = args.find("body"); body != args.end() && !body->is_null()) {
    if (!body->is_string()) return fail("invalid argument `body`");
    request.body = body->get<std::string>();
  }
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
