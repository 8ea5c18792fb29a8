#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "lib/result.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::shell::gtk {

// WebKit's settings of the limit (the caller frees them with
// webkit_memory_pressure_settings_free).
WebKitMemoryPressureSettings* memory_pressure_settings(const MemoryLimit& limit);

// Answers a request of the app-local scheme from the embedded front end.
void answer_app_request(WebKitURISchemeRequest* request, const Context& context);

// Registers the app-local scheme on a web context as secure and CORS-enabled: its origin is a
// secure context, so module scripts, workers, WebAssembly and storage work from it.
void register_app_scheme(WebKitWebContext* web_context, const Context& context,
                         WebKitURISchemeRequestCallback callback, gpointer data);

// The one web context of the application's windows: persistent website data under the
// application-data folder, the app-local scheme serving the embedded front end, and a ceiling
// on each web process's memory past which WebKit, or the host's guard (memory_guard.hpp), ends
// it (the window then loads its page again).
class WebContext {
 public:
  static Result<std::unique_ptr<WebContext>> create(const Context& context);

  WebKitWebContext* get() const { return web_context_.get(); }
  // The ceiling of each of its web processes' memory, when the machine's memory is known.
  const std::optional<MemoryLimit>& limit() const { return limit_; }

 private:
  explicit WebContext(const Context& context) : context_(context) {}
  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer self);

  const Context& context_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::optional<MemoryLimit> limit_;
};

}  // namespace pellory::shell::gtk
