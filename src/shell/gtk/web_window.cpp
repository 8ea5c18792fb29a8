#include "shell/gtk/web_window.hpp"

#include <memory>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/internals_script.hpp"
#include "shell/gtk/js_value.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/navigation.hpp"

namespace pellory::shell::gtk {

namespace {

GObjectPtr<WebKitUserContentManager> content_manager_with_internals() {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string source(kInternalsScript);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  webkit_user_script_unref(script);
  return manager;
}

WebKitWebView* new_web_view(const WebContext& web_context) {
  auto manager = content_manager_with_internals();
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                      "user-content-manager", manager.get(), nullptr));
}

void apply_window_config(GtkWindow* window, const WindowConfig& config) {
  const std::string title(config.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
}

struct EvalCall {
  ControlTarget::EvalDone done;
};

void on_eval_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    std::string message = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    return call->done(fail(message));
  }
  call->done(js_value_to_json(value));
  g_object_unref(value);
}

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, const WebContext& web_context,
                     std::string_view origin, std::function<void()> on_destroyed)
    : label_(config.label),
      origin_(origin),
      min_width_(config.min_width),
      min_height_(config.min_height),
      on_destroyed_(std::move(on_destroyed)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_window_config(GTK_WINDOW(window_), config);
  view_ = new_web_view(web_context);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  const std::string url = origin_ + "/" + std::string(config.page);
  webkit_web_view_load_uri(view_, url.c_str());
  if (config.visible) {
    gtk_widget_show_all(window_);
    if (config.focus) gtk_window_present(GTK_WINDOW(window_));
  }
}

WebWindow::~WebWindow() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(window_);
}

void WebWindow::show() {
  if (window_) gtk_widget_show(window_);
}

void WebWindow::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}

void WebWindow::focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

WindowInfo WebWindow::info() const {
  WindowInfo info{.label = label_, .min_width = min_width_, .min_height = min_height_};
  if (!window_) return info;
  GtkWindow* window = GTK_WINDOW(window_);
  info.visible = gtk_widget_get_visible(window_);
  gtk_window_get_size(window, &info.width, &info.height);
  gtk_window_get_position(window, &info.x, &info.y);
  GdkWindow* native = gtk_widget_get_window(window_);
  info.minimized = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  info.focused = gtk_window_is_active(window);
  return info;
}

void WebWindow::evaluate(const std::string& body, ControlTarget::EvalDone done) {
  if (!view_) return done(fail("the window is gone"));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      on_eval_finished, new EvalCall{std::move(done)});
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->on_destroyed_();
}

// A main window never leaves the app-local origin, and opens no windows of its own.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                       is_app_navigation(uri, self->origin_);
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace pellory::shell::gtk
