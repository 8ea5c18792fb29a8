#pragma once

// The HTTP plug-in's page commands and their JSON forms.
//
//   http.fetch        {id, url, method?, headers?: [[name, value]] | {name: value}, body?: text}
//                     -> {status, statusText, url, headers: [[name, value]], body: base64}
//   http.fetch_cancel {id} -> null   (the running fetch with that id fails with "Request
//   cancelled")

#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "shell/commands.hpp"
#include "shell/plugins/http_fetch.hpp"

namespace pellory::shell::plugins {

Result<HttpRequest> http_request_from(const Call& call);
nlohmann::json to_json(const HttpResponse& response);

}  // namespace pellory::shell::plugins
