/*
 * Puts the GTK application together from what callers register beforehand. The setup step, the
 * commands and the hooks gather in the builder until build() claims the single instance, starts
 * the toolkit, makes the web context, runs the hooks and moves the results into a GtkApp. Two free
 * functions let callers that hold only the general Builder interface add hooks to the GTK one. A
 * hook must be added before build() to have a part in the application.
 */
#include "shell/gtk/gtk_builder.hpp"

#include <gtk/gtk.h>

#include "platform/linux/render_node.hpp"
#include "platform/linux/runtime_dir.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/software_drawing.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/shell.hpp"
#include "shell/window_commands.hpp"

namespace pellory::shell {

namespace gtk {

namespace {

void set_default_window_icon(std::span<const std::uint8_t> png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool loaded = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!loaded) return;  // a window without our icon still works
  // The loader owns this pixbuf; GTK takes its own reference, so the icon outlives the loader.
  if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
    gtk_window_set_default_icon(icon);
  }
}

class GtkShellBuilder final : public Builder {
 public:
  GtkShellBuilder() {
    commands_.add_plugin_commands(window_commands());
    commands_.add_plugin_commands(event_commands());
  }

  void set_setup(SetupStep step) override { setup_ = std::move(step); }
  void add_web_context_hook(WebContextHook hook) { web_context_hooks_.push_back(std::move(hook)); }
  void add_build_hook(BuildHook hook) { build_hooks_.push_back(std::move(hook)); }
  CommandRegistry& commands() override { return commands_; }

  // A second start only hands a re-open to the first and touches nothing of the toolkit.
  Result<BuildOutcome> build(const Context& context) override {
    auto runtime_dir = platform::private_runtime_dir();
    if (!runtime_dir) return runtime_dir.error();
    auto instance = platform::claim_instance(runtime_dir.value());
    if (!instance) return instance.error();
    if (!instance.value().primary) {
      auto sent = platform::send_reopen(instance.value().socket_path);
      if (!sent) {
        return fail("another instance is running but did not answer: " + sent.error().message);
      }
      return BuildOutcome{BuildOutcome::Kind::kHandedToRunningInstance, nullptr};
    }

    // Prepared before GTK starts and told of the start ahead of the display check, so it hears of
    // it even when no display opened.
    auto drawing = platform::SoftwareDrawing::prepare(platform::has_render_node());
    const bool display_open = gtk_init_check(nullptr, nullptr);
    drawing.toolkit_started();
    if (!display_open) return fail("cannot open the display");
    set_default_window_icon(context.window_icon_png);
    auto web_context = WebContext::create(context);
    if (!web_context) return web_context.error();
    for (const auto& hook : web_context_hooks_)
      hook(context, web_context.value()->get());
    // These hooks add to commands_, so they must run before it is moved into the application
    // below.
    for (const auto& hook : build_hooks_)
      hook(context, commands_);
    // setup_ and commands_ are moved out here, so one builder makes one application. GtkApp holds
    // the context by reference: it must outlive the application.
    auto app =
        std::make_unique<GtkApp>(context, std::move(setup_), std::move(commands_),
                                 std::move(instance).value(), std::move(web_context).value());
    return BuildOutcome{BuildOutcome::Kind::kBuilt, std::move(app)};
  }

 private:
  SetupStep setup_;
  CommandRegistry commands_;
  std::vector<WebContextHook> web_context_hooks_;
  std::vector<BuildHook> build_hooks_;
};

}  // namespace

// Throws std::bad_cast when the builder is not a GtkShellBuilder.
void add_web_context_hook(Builder& builder, WebContextHook hook) {
  dynamic_cast<GtkShellBuilder&>(builder).add_web_context_hook(std::move(hook));
}

void add_build_hook(Builder& builder, BuildHook hook) {
  dynamic_cast<GtkShellBuilder&>(builder).add_build_hook(std::move(hook));
}

}  // namespace gtk

std::unique_ptr<Builder> create_builder() {
  return std::make_unique<gtk::GtkShellBuilder>();
}

}  // namespace pellory::shell
