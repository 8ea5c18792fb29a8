#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/context.hpp"
#include "shell/shell.hpp"
#include "shell/test_control.hpp"

namespace pellory::shell::gtk {

class WebContext;

// A top-level window holding one web view, created from a window configuration.
class WebWindow final : public Window {
 public:
  // `on_destroyed` runs when the toolkit destroys the window (closed by the user or the system).
  WebWindow(const WindowConfig& config, const WebContext& web_context, std::string_view origin,
            std::function<void()> on_destroyed);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  void show() override;
  void unminimize() override;
  void focus() override;
  WindowInfo info() const override;

  void evaluate(const std::string& body, ControlTarget::EvalDone done);

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  std::string label_;
  std::string origin_;
  int min_width_;
  int min_height_;
  GtkWidget* window_ = nullptr;  // null once the toolkit destroyed it
  WebKitWebView* view_ = nullptr;
  std::function<void()> on_destroyed_;
};

}  // namespace pellory::shell::gtk
