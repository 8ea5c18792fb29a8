#include "shell/gtk/web_context.hpp"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "assets/asset_response.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/machine_memory.hpp"
#include "platform/linux/xdg_dirs.hpp"
#include "shell/gtk/memory_stream.hpp"
#include "shell/test_control.hpp"

namespace pellory::shell::gtk {

namespace {

// WebKit keeps its own storage apart from the program's files in the same folders.
constexpr const char* kWebViewFolder = "webview";

const char* reason_phrase(int status) {
  return status == 200 ? "OK" : "Internal Server Error";
}

// Answers with explicit HTTP headers: without a Content-Type header, fetch() sees no type.
void respond(WebKitURISchemeRequest* request, assets::AssetResponse answer) {
  const auto size = static_cast<gssize>(answer.body.size());
  GObjectPtr<GInputStream> stream = memory_stream(std::move(answer.body));

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), answer.status,
                                        reason_phrase(answer.status));
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  // The declared type is final: nothing of ours is ever guessed into a page.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<GObjectPtr<WebKitWebsiteDataManager>> persistent_data_manager(std::string_view identifier) {
  auto data = linux_folders::app_data_folder(identifier);
  if (!data) return data.error();
  auto cache = platform::app_cache_dir(identifier);
  if (!cache) return cache.error();
  const std::string data_dir = (data.value() / kWebViewFolder).string();
  const std::string cache_dir = (cache.value() / kWebViewFolder).string();
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
}

// The windows' ceiling on this machine, lowered when a test run asks.
std::optional<MemoryLimit> window_limit() {
  return window_memory_limit(platform::machine_memory_bytes(),
                             megabytes_setting(test_setting(kWindowCeilingVariable)));
}

}  // namespace

WebKitMemoryPressureSettings* memory_pressure_settings(const MemoryLimit& limit) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(limit.limit_mb));
  // WebKit takes a fraction only between its neighbours as they stand: the strict one first
  // (above the default conservative one), then the conservative one below it.
  webkit_memory_pressure_settings_set_strict_threshold(settings, limit.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, limit.conservative);
  webkit_memory_pressure_settings_set_kill_threshold(settings, limit.kill);
  webkit_memory_pressure_settings_set_poll_interval(settings, limit.poll_seconds);
  return settings;
}

void answer_app_request(WebKitURISchemeRequest* request, const Context& context) {
  respond(request,
          assets::answer_asset_request(*context.assets, webkit_uri_scheme_request_get_uri(request),
                                       context.identity.app_origin));
}

void register_app_scheme(WebKitWebContext* web_context, const Context& context,
                         WebKitURISchemeRequestCallback callback, gpointer data) {
  const std::string scheme(context.identity.app_scheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), callback, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

Result<std::unique_ptr<WebContext>> WebContext::create(const Context& context) {
  auto manager = persistent_data_manager(context.identity.identifier);
  if (!manager) return manager.error();
  std::unique_ptr<WebContext> self(new WebContext(context));
  self->limit_ = window_limit();
  WebKitMemoryPressureSettings* settings = nullptr;
  if (self->limit_) settings = memory_pressure_settings(*self->limit_);
  // Without settings (a machine whose memory is unknown), WebKit's defaults, which never kill.
  self->web_context_.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.value().get(),
                   settings ? "memory-pressure-settings" : nullptr, settings, nullptr)));
  if (settings) webkit_memory_pressure_settings_free(settings);
  register_app_scheme(self->get(), context, on_app_scheme_request, self.get());
  return self;
}

void WebContext::on_app_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  answer_app_request(request, static_cast<WebContext*>(self)->context_);
}

}  // namespace pellory::shell::gtk
