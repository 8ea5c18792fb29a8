#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "lib/result.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace pellory::shell::gtk {

// The one web context of the application's windows: persistent website data under the
// application-data folder, and the app-local scheme serving the embedded front end.
class WebContext {
 public:
  static Result<std::unique_ptr<WebContext>> create(const Context& context);

  WebKitWebContext* get() const { return web_context_.get(); }

 private:
  explicit WebContext(const Context& context) : context_(context) {}
  static void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer self);

  const Context& context_;
  GObjectPtr<WebKitWebContext> web_context_;
};

}  // namespace pellory::shell::gtk
