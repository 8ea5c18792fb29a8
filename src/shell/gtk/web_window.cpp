#include "shell/gtk/web_window.hpp"

#include <cstdio>
#include <memory>
#include <set>
#include <utility>

#include "platform/linux/child_processes.hpp"
#include "platform/linux/render_node.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/internals_script.hpp"
#include "shell/gtk/js_value.hpp"
#include "shell/gtk/page_dialogs.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/navigation.hpp"
#include "shell/offered_files.hpp"

namespace pellory::shell::gtk {

namespace {

// The toolkit's primary pointer button, which starts window drags.
constexpr guint kPrimaryButton = 1;

// States in which a window fills the place the desktop gave it, with no edges to drag.
constexpr int kFillingStates =
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;

GObjectPtr<WebKitUserContentManager> content_manager_with_bridge(const std::string& token,
                                                                 const std::string& label) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string source = internals_script_for(token, label);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), kBridgeHandlerName, nullptr);
  return manager;
}

// Text of a string property, or nothing when the property is absent or not a string. Taken
// as bytes with their length, not as a C string: a NUL inside (a path "a\0b") must reach the
// command's checks, not cut the text short there unseen.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
  if (!bytes) return std::string();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string result(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return result;
}

std::map<std::string, std::string> string_headers(JSCValue* object) {
  std::map<std::string, std::string> headers;
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, "headers"));
  if (!value || !jsc_value_is_object(value.get())) return headers;
  gchar** names = jsc_value_object_enumerate_properties(value.get());
  for (gchar** name = names; name && *name; ++name) {
    if (auto text = string_property(value.get(), *name)) headers[*name] = *text;
  }
  g_strfreev(names);
  return headers;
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

// Without a GPU, Mesa gives WebKit's accelerated path a GL drawn in software, and that path
// costs more than it saves: measured under Xvfb, the first frame after a canvas loads waited
// seconds while box shadows were rasterised through it, the web process held twice the memory,
// and pans and zooms kept fewer frames than drawing without compositing. With a GPU, WebKit's
// own choice stays untouched.
void choose_drawing(WebKitWebView* view) {
  if (platform::has_render_node()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The key under which a view knows its window, for the drop hook that all views share.
constexpr const char* kWindowKey = "pellory-web-window";
constexpr const char* kUriListTarget = "text/uri-list";
constexpr const char* kChooserTitle = "Choose files";
// The page's field lists the kinds of file it takes; the dialog offers them under this name.
constexpr const char* kChooserFilterName = "Files Pellory can add";

// WebKit answers a drop in a handler that ends the signal, so the drop is heard by a hook that
// runs before any handler of any view: installed once, for the process.
void hook_drops(GSignalEmissionHook hook) {
  static const bool installed = [hook] {
    g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, hook, nullptr,
                               nullptr);
    return true;
  }();
  (void)installed;
}

// A file dialog answering a page's file field; it closes with the page (page_dialogs.hpp).
struct ChooserCall {
  GtkWindow* parent;                  // holds the dialog while it is up
  WebKitFileChooserRequest* request;  // a reference of our own
  std::function<void(const std::vector<std::filesystem::path>&, std::optional<DropPoint>)> offered;
};

// The page ended before the user chose: nobody hears the choice. A hidden native dialog emits
// no response.
void drop_chooser(GtkNativeDialog* dialog, ChooserCall* call) {
  gtk_native_dialog_destroy(dialog);
  g_signal_handlers_disconnect_by_data(dialog, call);
  webkit_file_chooser_request_cancel(call->request);
  g_object_unref(call->request);
  delete call;
  g_object_unref(dialog);
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  release_from_page(call->parent, dialog);
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* name = names; name; name = name->next) {
      paths.emplace_back(static_cast<const char*>(name->data));
    }
    g_slist_free_full(names, g_free);
  }
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(call->request);
  } else {
    // Recorded before the page hears of the choice, so that its question finds them.
    if (call->offered) call->offered(paths, std::nullopt);
    std::vector<const gchar*> list;
    for (const auto& path : paths)
      list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(call->request, list.data());
  }
  g_object_unref(call->request);
  g_object_unref(dialog);
}

// The script that hands an event to the page's internals script.
std::string event_script(const EventMessage& message) {
  return "window.__PELLORY_INTERNALS__ && window.__PELLORY_INTERNALS__.receiveEvent(" +
         to_json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

// Ctrl+Q, the application's quit key on this system, with no other modifier held.
bool is_quit_key(const GdkEventKey* event) {
  const guint held = event->state & gtk_accelerator_get_default_mod_mask();
  return held == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_q;
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// A window is see-through only where a compositor blends it over what lies beneath: without
// one, every pixel it leaves clear shows black, before its page's first frame and after it.
bool can_see_through(GtkWidget* window) {
  return gdk_screen_is_composited(gtk_widget_get_screen(window));
}

void make_transparent(GtkWidget* window, WebKitWebView* view) {
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// The window and its view show `ground` ("#rrggbb") until the page's first frame, instead of
// the toolkit's white: a dark theme's window would otherwise open white and turn dark.
void paint_ground(GtkWidget* window, WebKitWebView* view, const std::string& ground) {
  GdkRGBA colour;
  if (!gdk_rgba_parse(&colour, ground.c_str())) return;
  webkit_web_view_set_background_color(view, &colour);
  GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  const std::string css = "window { background-color: " + ground + "; }";
  if (!gtk_css_provider_load_from_data(style.get(), css.c_str(), -1, nullptr)) return;
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

WebWindow::WebWindow(const WindowOptions& options, int min_width, int min_height,
                     const WebContext& web_context, std::string_view origin, WindowHooks hooks)
    : label_(options.label),
      origin_(origin),
      token_(new_bridge_token()),
      min_width_(min_width),
      min_height_(min_height),
      minimizable_(options.minimizable),
      maximizable_(options.maximizable),
      // Without a title bar of its own the system has no frame to draw: the page is the frame.
      system_frame_(options.decorations && !options.overlay_title_bar),
      hooks_(std::move(hooks)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto manager = content_manager_with_bridge(token_, label_);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                       "user-content-manager", manager.get(), nullptr));
  choose_drawing(view_);
  apply_options(options);
  // A transparent window that cannot be see-through is an opaque one in its ground.
  const bool see_through = options.transparent && can_see_through(window_);
  if (!options.ground.empty() && !see_through) paint_ground(window_, view_, options.ground);
  if (!system_frame_ && options.resizable) {
    edges_ = std::make_unique<ResizeEdges>(GTK_WINDOW(window_), GTK_WIDGET(view_));
  } else {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_key_unhandled), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_object_set_data(G_OBJECT(view_), kWindowKey, this);
  input_ = std::make_unique<PageInput>(GTK_WINDOW(window_), view_);
  hook_drops(on_any_drop);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(show_script_dialog), window_);
  g_signal_connect(
      manager.get(),
      (std::string("script-message-with-reply-received::") + kBridgeHandlerName).c_str(),
      G_CALLBACK(on_script_message), this);

  const std::string_view path = std::string_view(options.url).substr(options.url.starts_with('/'));
  address_ = is_app_page(options.url, origin_) ? options.url : origin_ + "/" + std::string(path);
  load(address_);
  // The content is shown now, whether the window is or not: `show` later shows the window alone,
  // and a web view left hidden inside it would never be drawn (its page would stay "hidden" with
  // an empty viewport).
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_)));
  if (options.visible) {
    gtk_widget_show(window_);
    if (options.focus) gtk_window_present(GTK_WINDOW(window_));
  }
}

void WebWindow::apply_options(const WindowOptions& options) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  if (min_width_ > 0 || min_height_ > 0) {
    GdkGeometry geometry{};
    geometry.min_width = min_width_;
    geometry.min_height = min_height_;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.x && options.y) gtk_window_move(window, *options.x, *options.y);
  gtk_window_set_resizable(window, options.resizable);
  // GTK gives a window the user may not resize at least 200 px of width, whatever its default
  // size; asking for the size itself keeps a narrow window (a tall popped-out card) as narrow.
  if (!options.resizable) gtk_widget_set_size_request(window_, options.width, options.height);
  gtk_window_set_decorated(window, system_frame_);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  if (options.transparent && can_see_through(window_)) make_transparent(window_, view_);
}

WebWindow::~WebWindow() {
  *alive_ = false;
  if (!window_) return;
  close_page_dialogs();
  g_object_set_data(G_OBJECT(view_), kWindowKey, nullptr);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  gtk_widget_destroy(window_);
}

// A manager that places every window it maps (openbox centres it) would put a window shown again
// anywhere: it comes back where it was hidden, as a position of our own asking.
void WebWindow::show() {
  if (!window_) return;
  if (hidden_at_ && !gtk_widget_get_visible(window_)) {
    gtk_window_move(GTK_WINDOW(window_), hidden_at_->x, hidden_at_->y);
  }
  hidden_at_.reset();
  gtk_widget_show(window_);
}

void WebWindow::hide() {
  if (!window_) return;
  // A window that fills its place (maximised, tiled) gets it back from its state instead.
  if (gtk_widget_get_visible(window_) && !(window_state() & kFillingStates)) {
    Place place;
    gtk_window_get_position(GTK_WINDOW(window_), &place.x, &place.y);
    hidden_at_ = place;
  }
  gtk_widget_hide(window_);
}

void WebWindow::minimize() {
  if (window_ && minimizable_) gtk_window_iconify(GTK_WINDOW(window_));
}

void WebWindow::toggle_maximize() {
  if (!window_ || !maximizable_) return;
  if (window_state() & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void WebWindow::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}

void WebWindow::focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// Tells the page whether the application is ending, so that it can let its window go
// without treating the close as the user's wish (a card window then stays recorded as out).
EventMessage WebWindow::close_request() const {
  const bool ending = hooks_.ending && hooks_.ending();
  return EventMessage{std::string(kCloseRequestedEvent), {{"ending", ending}}, ""};
}

bool WebWindow::asks_before_close() const {
  return hooks_.asks_before_close && hooks_.asks_before_close();
}

// A page that listens decides (and destroys the window itself when it lets it go), once it has
// taken the keys typed before; one that is gone or stuck is not waited for.
void WebWindow::close() {
  if (!window_) return;
  after_input([this, alive = alive_](PageAnswer answer) {
    if (!*alive || !window_) return;
    if (answer == PageAnswer::kAnswered && asks_before_close()) {
      return ask_to_close([this] { destroy(); });
    }
    destroy();
  });
}

void WebWindow::close_as_asked(PageAnswer answer) {
  if (!window_) return;
  const auto unasked = [this] {
    if (hooks_.close_unasked && hooks_.close_unasked()) return;
    destroy();
  };
  if (answer == PageAnswer::kAnswered && asks_before_close()) return ask_to_close(unasked);
  unasked();
}

// A page that does not take the request in time (held up since it took its keys, or waiting on
// a dialog of its own) cannot be asked.
void WebWindow::ask_to_close(std::function<void()> unheard) {
  deliver_heard(close_request(), [alive = alive_, unheard = std::move(unheard)](bool heard) {
    if (!heard && *alive) unheard();
  });
}

void WebWindow::after_input(InputRoundTrips::Done done) {
  if (!input_) return done(PageAnswer::kGone);
  input_->after_input([label = label_, done = std::move(done)](PageAnswer answer) {
    if (answer == PageAnswer::kStuck) {
      std::fprintf(stderr, "the page of the window %s did not take the keys typed before in time\n",
                   label.c_str());
    }
    done(answer);
  });
}

void WebWindow::set_busy(bool working) {
  if (input_) input_->busy(working);
}

void WebWindow::close_page_dialogs() {
  if (window_) close_with_page(GTK_WINDOW(window_));
}

// Later, not now: the call that asks for it may still be inside this view's own handlers.
void WebWindow::destroy() {
  if (!window_) return;
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy_later, g_object_ref(window_), g_object_unref);
}

void WebWindow::set_always_on_top(bool on_top) {
  if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
}

// Only while the button is still held: the call travels from the page, and a drag begun after
// its release would leave the window following the pointer until the next click.
void WebWindow::start_dragging() {
  if (!window_) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* native = gtk_widget_get_window(window_);
  if (!pointer || !native) return;
  GdkModifierType held{};
  gdk_device_get_state(pointer, native, nullptr, &held);
  if (!(held & GDK_BUTTON1_MASK)) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), kPrimaryButton, x, y, GDK_CURRENT_TIME);
}

void WebWindow::set_size(int width, int height) {
  if (!window_) return;
  // A window the user may not resize keeps the size it asks for, so that is what changes.
  if (!gtk_window_get_resizable(GTK_WINDOW(window_))) {
    gtk_widget_set_size_request(window_, width, height);
  }
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

// GTK 3 has one dark preference per application, not per window; the pages push the same
// theme to every window, so the last one asked for is the one that holds.
void WebWindow::set_theme(std::optional<std::string> theme) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               theme && *theme == "dark", nullptr);
}

double WebWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
}

std::string WebWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return title ? title : "";
}

WindowInfo WebWindow::info() const {
  WindowInfo info{.label = label_, .min_width = min_width_, .min_height = min_height_};
  if (!window_) return info;
  GtkWindow* window = GTK_WINDOW(window_);
  info.visible = gtk_widget_get_visible(window_);
  gtk_window_get_size(window, &info.width, &info.height);
  gtk_window_get_position(window, &info.x, &info.y);
  const GdkWindowState state = window_state();
  info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  info.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  info.focused = gtk_window_is_active(window);
  return info;
}

GdkWindowState WebWindow::window_state() const {
  GdkWindow* native = window_ ? gtk_widget_get_window(window_) : nullptr;
  return native ? gdk_window_get_state(native) : GdkWindowState{};
}

void WebWindow::evaluate(const std::string& body, ControlTarget::EvalDone done) {
  if (!view_) return done(fail("the window is gone"));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      on_eval_finished, new EvalCall{std::move(done)});
}

void WebWindow::deliver(const EventMessage& message) {
  if (!view_) return;
  const std::string script = event_script(message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::deliver_heard(const EventMessage& message, std::function<void(bool)> heard) {
  if (!view_) return heard(false);
  run_heard(view_, event_script(message), noting_missed(std::move(heard)), input_->answer_bound());
}

void WebWindow::ask_page(std::function<void(bool)> heard) {
  if (!view_) return heard(false);
  ask_alive(view_, noting_missed(std::move(heard)), input_->answer_bound());
}

// A page that misses an answer is stuck: the end of the application does not ask it again.
std::function<void(bool)> WebWindow::noting_missed(std::function<void(bool)> heard) {
  return [this, alive = alive_, heard = std::move(heard)](bool ran) {
    if (!ran && *alive) input_->missed();
    heard(ran);
  };
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->close_page_dialogs();
  if (self->view_) g_object_set_data(G_OBJECT(self->view_), kWindowKey, nullptr);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->input_->page_gone();
  self->hooks_.destroyed();
}

// The window stays until its page has taken the keys typed before the close.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->after_input([self, alive = self->alive_](PageAnswer answer) {
    if (*alive) self->close_as_asked(answer);
  });
  return TRUE;
}

// The key is the window's, not its page's: it works also while the page is gone or stuck, and
// it acts once the page has taken the keys typed before it.
gboolean WebWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (PageInput::is_marker(event) || !is_quit_key(event) || !self->hooks_.quit) return FALSE;
  self->after_input([quit = self->hooks_.quit](PageAnswer) { quit(); });
  return TRUE;
}

// The close button is the page's own, so a page that does not answer would leave it dead: a
// press on it closes the window as the desktop's close does once the page has answered nothing
// for the bound (at once when it is known not to answer). The press still goes to the page,
// which closes the window itself when it answers.
gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != kPrimaryButton) return FALSE;
  if (!self->pressed_close_button(event)) return FALSE;
  if (self->stuck()) {
    self->close_as_asked(PageAnswer::kStuck);
    return FALSE;
  }
  self->ask_page([self, alive = self->alive_](bool heard) {
    if (!heard && *alive) self->close_as_asked(PageAnswer::kStuck);
  });
  return FALSE;
}

// The press's place in the page: its offset from the view's top left corner on the screen.
bool WebWindow::pressed_close_button(const GdkEventButton* event) const {
  if (!close_button_ || !view_ || !window_) return false;
  GdkWindow* native = gtk_widget_get_window(window_);
  int window_x = 0;
  int window_y = 0;
  int view_x = 0;
  int view_y = 0;
  if (!native ||
      !gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_, 0, 0, &view_x, &view_y)) {
    return false;
  }
  gdk_window_get_origin(native, &window_x, &window_y);
  return close_button_->contains(event->x_root - window_x - view_x,
                                 event->y_root - window_y - view_y);
}

// A key no handler took, its view's page included: a marker back from the page.
gboolean WebWindow::on_key_unhandled(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  return self->input_->came_back(event) ? TRUE : FALSE;
}

void WebWindow::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->view_) return;  // the window is going: its page goes with it
  self->close_page_dialogs();
  self->input_->page_gone();
  self->set_process(std::nullopt);
  const bool past_ceiling = std::exchange(self->ended_past_ceiling_, false);
  const PageEnd end = past_ceiling || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? PageEnd::kOutOfMemory
                      : reason == WEBKIT_WEB_PROCESS_CRASHED ? PageEnd::kCrashed
                                                             : PageEnd::kEnded;
  if (self->hooks_.page_ended) self->hooks_.page_ended(end);
}

// A blank document of no origin of ours: the page reaches no command.
void WebWindow::show_given_up(const std::string& html) {
  if (!view_ || std::exchange(given_up_, true)) return;
  input_->page_back();
  watching_process([this, &html] {
    webkit_web_view_load_alternate_html(view_, html.c_str(), "about:blank", nullptr);
  });
}

bool WebWindow::reload_after(PageEnd end) {
  if (!view_) return false;
  if (!revivals_.ended(PageRevivals::Clock::now())) return false;
  input_->page_back();
  load(revived_address(address_, end));
  return true;
}

void WebWindow::load(const std::string& uri) {
  watching_process([this, &uri] { webkit_web_view_load_uri(view_, uri.c_str()); });
}

// WebKit starts the view's web process within the load that needs one (the first, and the first
// after its process ended), as a child of this process, and names it to nobody: the one web
// process that appears meanwhile is the view's. Every view's load runs on this thread, so no
// other view's process can appear meanwhile; were two to appear, or none, the process stays
// unknown, and only WebKit's own check holds it to the ceiling.
void WebWindow::watching_process(const std::function<void()>& load) {
  const std::set<int> before = platform::own_children(platform::kWebProcessName);
  load();
  ended_past_ceiling_ = false;
  if (auto appeared = platform::one_new_child(platform::kWebProcessName, before)) {
    set_process(appeared);
  } else if (!process_) {
    std::fprintf(stderr, "the web process of the window %s is not known to the memory guard\n",
                 label_.c_str());
  }
}

void WebWindow::set_process(std::optional<platform::ProcessIdentity> process) {
  process_ = process;
  if (hooks_.process_changed) hooks_.process_changed(process);
}

// Past the ceiling, the page is ended whatever it does; its window hears of it as of WebKit's
// own end for memory.
void WebWindow::end_past_ceiling(const platform::ProcessIdentity& process, std::uint64_t own_bytes,
                                 std::uint64_t ceiling) {
  if (!view_ || process_ != process) return;
  std::fprintf(stderr,
               "the web process of the window %s holds %llu MB, past the windows' ceiling of "
               "%llu MB: it is ended\n",
               label_.c_str(), static_cast<unsigned long long>(own_bytes >> 20),
               static_cast<unsigned long long>(ceiling >> 20));
  ended_past_ceiling_ = true;
  webkit_web_view_terminate_web_process(view_);
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event->x != self->last_x_ || event->y != self->last_y_) {
    self->last_x_ = event->x;
    self->last_y_ = event->y;
    self->hooks_.notify(
        EventMessage{std::string(kMovedEvent), {{"x", event->x}, {"y", event->y}}, ""});
  }
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->edges_ && (event->changed_mask & kFillingStates)) {
    self->edges_->set_shown((event->new_window_state & kFillingStates) == 0);
  }
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->hooks_.notify(
        EventMessage{std::string(kMaximizedChangedEvent), {{"maximized", maximized}}, ""});
  }
  return FALSE;
}

void WebWindow::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->hooks_.notify(
      EventMessage{std::string(kScaleChangedEvent), {{"scaleFactor", self->scale_factor()}}, ""});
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

// Only the top frame's internals script knows the token, and only a page of our own origin
// in this window may call: frames and pages of other origins reach no command.
Result<Call> WebWindow::call_from_message(JSCValue* message) const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !is_app_page(uri, origin_) || !jsc_value_is_object(message)) {
    return fail(std::string(kForeignPageText));
  }
  const auto token = string_property(message, "token");
  if (!token || !token_matches(token_, *token)) return fail(std::string(kForeignPageText));
  const auto command = string_property(message, "command");
  if (!command) return fail("not a command name");
  if (auto args = string_property(message, "json")) return json_call(*command, *args, label_);

  if (auto checked = check_command_name(*command); !checked) return checked.error();
  Call call;
  call.command = *command;
  call.window_label = label_;
  call.raw = true;
  // Typed arrays reach the host as plain objects, so the bytes travel as base64 text.
  if (auto encoded = string_property(message, "base64")) {
    gsize size = 0;
    guchar* data = g_base64_decode(encoded->c_str(), &size);
    if (data) call.body.assign(data, data + size);
    g_free(data);
  } else if (auto text = string_property(message, "text")) {
    call.body.assign(text->begin(), text->end());
  } else {
    call.raw = false;  // a byte call without bytes: the command says what it misses
  }
  call.headers = string_headers(message);
  return call;
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto answer = std::make_shared<ScriptReply>(reply, self->hooks_.dispatch);
  auto call = self->call_from_message(message);
  if (!call) {
    answer->fail(call.error().message);
    return TRUE;
  }
  self->hooks_.call(std::move(call).value(), answer);
  return TRUE;
}

// The view asks for a drag's data as it enters; its local files wait for the drop.
void WebWindow::on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint,
                             GtkSelectionData* data, guint, guint, gpointer self_data) {
  auto* self = static_cast<WebWindow*>(self_data);
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  const bool uri_list = target && std::string_view(target) == kUriListTarget;
  g_free(target);
  if (!uri_list) return;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  self->dragging_ = context;
  self->dragged_.clear();
  if (bytes && length > 0) {
    self->dragged_ = paths_from_uri_list(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
  }
  if (self->hooks_.drag_over && !self->dragged_.empty()) self->hooks_.drag_over(true);
}

// The toolkit says a drag left the view also just before it is dropped there.
void WebWindow::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self_data) {
  auto* self = static_cast<WebWindow*>(self_data);
  if (self->hooks_.drag_over) self->hooks_.drag_over(false);
}

gboolean WebWindow::on_any_drop(GSignalInvocationHint*, guint count, const GValue* values,
                                gpointer) {
  // The signal's values: the widget, the drag, the point's x and y, the time.
  if (count < 4) return TRUE;
  GObject* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
  auto* self = widget ? static_cast<WebWindow*>(g_object_get_data(widget, kWindowKey)) : nullptr;
  if (self) {
    self->dropped(GDK_DRAG_CONTEXT(g_value_get_object(&values[1])),
                  DropPoint{g_value_get_int(&values[2]), g_value_get_int(&values[3])});
  }
  return TRUE;  // stays installed
}

// Offered before WebKit hands the drop to the page, so that the page's question finds them. A
// drag that began in this application (a page dragging what it shows) brings no files the user
// offered: its addresses are the page's own.
void WebWindow::dropped(GdkDragContext* context, DropPoint at) {
  if (context != dragging_ || dragged_.empty()) return;
  std::vector<std::filesystem::path> paths = std::move(dragged_);
  dragged_.clear();
  dragging_ = nullptr;
  if (gtk_drag_get_source_widget(context)) return;
  if (hooks_.offered) hooks_.offered(paths, at);
}

// The page's file field opens our own dialog, so that the host knows what the user chose.
gboolean WebWindow::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                        gpointer self_data) {
  auto* self = static_cast<WebWindow*>(self_data);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      kChooserTitle, self->window_ ? GTK_WINDOW(self->window_) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_filter_set_name(filter, kChooserFilterName);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  auto* parent = self->window_ ? GTK_WINDOW(self->window_) : nullptr;
  auto* call = new ChooserCall{parent, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)),
                               self->hooks_.offered};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), call);
  auto* dialog = GTK_NATIVE_DIALOG(chooser);
  hold_with_page(parent, dialog, [dialog, call] { drop_chooser(dialog, call); });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;
}

}  // namespace pellory::shell::gtk
