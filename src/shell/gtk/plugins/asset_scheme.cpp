#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/memory_stream.hpp"
#include "shell/gtk/plugins/plugins_gtk.hpp"
#include "shell/plugins/asset_protocol.hpp"

namespace pellory::shell::gtk::plugins {

namespace {

using shell::plugins::AssetAnswer;

struct AssetScheme {
  const shell::plugins::ReadScope& scope;
  std::string page_origin;
};

// What a worker thread needs to answer one request, and then its answer.
struct Job {
  const AssetScheme* scheme;
  std::string uri;
  std::optional<std::string> range;
  AssetAnswer answer;
};

GObjectPtr<GInputStream> body_stream(AssetAnswer& answer) {
  if (answer.stream.get() >= 0) {
    return GObjectPtr<GInputStream>(g_unix_input_stream_new(answer.stream.release(), TRUE));
  }
  return memory_stream(std::move(answer.body));
}

// Explicit headers: without Content-Type and Content-Length, fetch() and media elements see an
// untyped answer of unknown size.
void finish(WebKitURISchemeRequest* request, AssetAnswer& answer) {
  const auto length = answer.stream.get() >= 0 ? static_cast<gint64>(answer.stream_length)
                                               : static_cast<gint64>(answer.body.size());
  auto stream = body_stream(answer);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  const std::string reason(shell::plugins::asset_reason(answer.status));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  job->answer = shell::plugins::answer_asset(job->scheme->scope, job->uri, job->range,
                                             job->scheme->page_origin);
  g_task_return_boolean(task, TRUE);
}

void on_answered(GObject* source, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  finish(WEBKIT_URI_SCHEME_REQUEST(source), job->answer);
}

std::optional<std::string> range_header(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* range = soup_message_headers_get_one(headers, "Range");
  if (!range) return std::nullopt;
  return std::string(range);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* job = new Job{static_cast<const AssetScheme*>(data),
                      webkit_uri_scheme_request_get_uri(request),
                      range_header(request),
                      {}};
  GTask* task = g_task_new(request, nullptr, on_answered, nullptr);
  g_task_set_task_data(task, job, [](gpointer held) { delete static_cast<Job*>(held); });
  g_task_run_in_thread(task, answer_in_thread);
  g_object_unref(task);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const shell::plugins::ReadScope& scope,
                           std::string page_origin) {
  const std::string scheme(shell::plugins::kAssetScheme);
  auto* state = new AssetScheme{scope, std::move(page_origin)};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, state,
      [](gpointer held) { delete static_cast<AssetScheme*>(held); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pellory::shell::gtk::plugins
