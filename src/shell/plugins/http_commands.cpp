/*
 * Turns a page's call into the HttpRequest that http_fetch takes, and an HttpResponse back into
 * JSON. Only the arguments' types are settled here; http_fetch itself checks the URL, the method
 * and the headers before sending.
 */
#include "shell/plugins/http_commands.hpp"

#include "lib/base64.hpp"
#include "lib/file_write.hpp"
#include "shell/args.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

Result<HttpRequest> http_request_from(const Call& call) {
  HttpRequest request;
  auto url = string_arg(call, "url");
  if (!url) return url.error();
  request.url = std::move(url.value());
  auto method = optional_string_arg(call, "method");
  if (!method) return method.error();
  // Without a method in the call, the request keeps its default, GET.
  if (method.value()) request.method = std::move(*method.value());
  auto headers = text_pairs_arg(call, "headers");
  if (!headers) return headers.error();
  request.headers = std::move(headers.value());
  auto body = optional_string_arg(call, "body");
  if (!body) return body.error();
  request.body = std::move(body.value());
  return request;
}

json to_json(const HttpResponse& response) {
  json headers = json::array();
  for (const auto& [name, value] : response.headers) {
    // A list of pairs keeps repeated names, such as several Set-Cookie headers, which an object
    // would merge.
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
