#include "shell/gtk/web_context.hpp"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "assets/asset_response.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/xdg_dirs.hpp"
#include "shell/gtk/memory_stream.hpp"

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

}  // namespace

Result<std::unique_ptr<WebContext>> WebContext::create(const Context& context) {
  auto manager = persistent_data_manager(context.identity.identifier);
  if (!manager) return manager.error();
  std::unique_ptr<WebContext> self(new WebContext(context));
  self->web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.value().get()));

  const std::string scheme(context.identity.app_scheme);
  webkit_web_context_register_uri_scheme(self->get(), scheme.c_str(), on_app_scheme_request,
                                         self.get(), nullptr);
  // Secure and CORS-enabled: the origin is a secure context, so module scripts, workers,
  // WebAssembly and storage work from it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return self;
}

void WebContext::on_app_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  const Context& context = static_cast<WebContext*>(self)->context_;
  respond(request,
          assets::answer_asset_request(*context.assets, webkit_uri_scheme_request_get_uri(request),
                                       context.identity.app_origin));
}

}  // namespace pellory::shell::gtk
