/*
 * Provides the handlers behind the window, webview and event commands. Commands on an existing
 * window share one path: window_handler finds the target, checks that the caller may act on it,
 * runs the operation and turns its result into the reply. Creating a window instead reads an
 * options object against the command table and passes the result to the application. Event
 * commands use the calling window's label as sender or listener and leave the bookkeeping to the
 * application's listeners. The two public lists only pair names with handlers; they take effect
 * once registered.
 */
#include "shell/window_commands.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>

#include "lib/window_ground.hpp"
#include "shell/args.hpp"
#include "shell/command_table.hpp"

namespace pellory::shell {

namespace {

using nlohmann::json;

// This window may act on the others, and pages cannot ask for a new window under its label.
constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kCapturePrefix = "capture-";
// Sizes a page may ask for; the toolkit would take nonsense such as a negative width.
constexpr int kMinWindowSide = 1;
constexpr int kMaxWindowSide = 16384;

using WindowOperation = std::function<Result<json>(Window&, const Call&)>;

// The window the call acts on, when the caller may act on it.
Result<Window*> target_window(Application& app, const Call& call) {
  auto label = optional_string_arg(call, "label");
  if (!label) return label.error();
  // Without a label the call acts on its own window. A page in "notes" may name "notes" but not
  // "main", while "main" may name either.
  const std::string target = label.value().value_or(call.window_label);
  // The permission check comes before the lookup, so a refused window is not told whether the
  // other label exists.
  if (target != call.window_label && call.window_label != kMainLabel) {
    return fail(std::string(kOnlyItselfText));
  }
  Window* window = app.window(target);
  if (!window) return fail(std::string(kNoSuchWindowText) + target);
  return window;
}

// Wraps an operation as a handler that replies before it returns, so the window pointer is used
// only within the call. A failed lookup keeps the operation from running.
Handler window_handler(WindowOperation operation) {
  return [operation = std::move(operation)](Application& app, const Call& call, ReplyPtr reply) {
    auto window = target_window(app, call);
    if (!window) return reply->fail(window.error().message);
    auto answer = operation(*window.value(), call);
    if (!answer) return reply->fail(answer.error().message);
    reply->ok(std::move(answer.value()));
  };
}

// An operation that takes nothing and answers null.
Handler simple(void (Window::*member)()) {
  // A call through a pointer to a virtual member still reaches the concrete window's override, so
  // one wrapper serves whatever window the application returns.
  return window_handler([member](Window& window, const Call&) -> Result<json> {
    (window.*member)();
    return json(nullptr);
  });
}

Handler query(std::function<json(const Window&)> read) {
  return window_handler([read = std::move(read)](Window& window, const Call&) -> Result<json> {
    return read(window);
  });
}

Result<int> window_side(const Call& call, std::string_view key) {
  auto value = number_arg(call, key);
  if (!value) return value.error();
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too. 0.5 is
  // refused as below 1, while 800.7 passes and is cut to 800 by the cast.
  if (!(value.value() >= kMinWindowSide && value.value() <= kMaxWindowSide)) {
    return fail(ill_typed_argument_text(call.command, key, "a size in pixels"));
  }
  return static_cast<int>(value.value());
}

Result<json> set_size(Window& window, const Call& call) {
  auto width = window_side(call, "width");
  if (!width) return width.error();
  // Both sides are read before the window is touched, so a bad height leaves the width as it was.
  auto height = window_side(call, "height");
  if (!height) return height.error();
  window.set_size(width.value(), height.value());
  return json(nullptr);
}

// A place in the page: within the largest window, and never a nonsense number.
Result<int> page_coordinate(const Call& call, std::string_view key, int least) {
  auto value = number_arg(call, key);
  if (!value) return value.error();
  if (!(value.value() >= least && value.value() <= kMaxWindowSide)) {
    return fail(ill_typed_argument_text(call.command, key, "a place in the window in pixels"));
  }
  return static_cast<int>(value.value());
}

Result<json> set_close_button(Window& window, const Call& call) {
  PageBox box;
  // Fills the box field by field through pointers and stops at the first bad value, before the
  // window hears of the box. Positions may be 0, but sides must be at least 1.
  for (auto [key, into, least] : {std::tuple{"x", &box.x, 0}, std::tuple{"y", &box.y, 0},
                                  std::tuple{"width", &box.width, kMinWindowSide},
                                  std::tuple{"height", &box.height, kMinWindowSide}}) {
    auto value = page_coordinate(call, key, least);
    if (!value) return value.error();
    *into = value.value();
  }
  window.set_close_button(box);
  return json(nullptr);
}

Result<json> set_always_on_top(Window& window, const Call& call) {
  auto on_top = bool_arg(call, "alwaysOnTop");
  if (!on_top) return on_top.error();
  window.set_always_on_top(on_top.value());
  return json(nullptr);
}

Result<json> set_busy(Window& window, const Call& call) {
  auto working = bool_arg(call, "busy");
  if (!working) return working.error();
  window.set_busy(working.value());
  return json(nullptr);
}

Result<json> set_theme(Window& window, const Call& call) {
  auto theme = optional_string_arg(call, "theme");
  if (!theme) return theme.error();
  // No theme at all passes this test and reaches the window as an empty optional, which follows
  // the system.
  if (theme.value() && *theme.value() != "light" && *theme.value() != "dark") {
    return fail(ill_typed_argument_text(call.command, "theme", "\"light\", \"dark\" or null"));
  }
  window.set_theme(theme.value());
  return json(nullptr);
}

json position_json(const WindowInfo& info) {
  return {{"x", info.x}, {"y", info.y}};
}

json size_json(const WindowInfo& info) {
  return {{"width", info.width}, {"height", info.height}};
}

// There is no existing window to act on, so this does not go through window_handler. The options
// are fully checked before the application is asked to create anything.
void create_webview_window(Application& app, const Call& call, ReplyPtr reply) {
  const json options_arg = any_arg(call, "options");
  auto options = window_options_from_json(call.command, options_arg);
  if (!options) return reply->fail(options.error().message);
  auto created = app.create_window(options.value());
  if (!created) return reply->fail(created.error().message);
  reply->ok(nullptr);
}

void get_all_windows(Application& app, const Call&, ReplyPtr reply) {
  reply->ok(app.window_labels());
}

// Reads an option the shared reader has checked: absent or null leaves `into` as it was.
template <typename T>
void take(const json& options, const char* key, T& into) {
  // get<T>() throws on a value of an unsuitable type, so check_fields must have accepted the
  // options first.
  const auto found = options.find(key);
  if (found != options.end() && !found->is_null()) into = found->get<T>();
}

// A checked number option that must also fit a window side or position; anything beyond int's
// range is no size or position.
template <typename Into>
Result<void> take_int(std::string_view command, const json& options, const char* key, Into& into) {
  // An absent or null option leaves `into` alone: a width keeps its default and an optional
  // position stays empty.
  const auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  // Read as a double because a direct conversion to int would hide an out-of-range number:
  // 3000000000 is refused here, since int ends at 2147483647. The cast drops a fraction.
  const double value = found->get<double>();
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) {
    return fail(ill_typed_argument_text(command, std::string("options.") + key, "a number"));
  }
  into = static_cast<int>(value);
  return {};
}

}  // namespace

bool is_page_window_label(std::string_view label) {
  if (label.empty() || label.size() > kWindowLabelMaxBytes) return false;
  // "main" and "capture-1" are refused; "capture" without the dash is not.
  if (label == kMainLabel || label.starts_with(kCapturePrefix)) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
  });
}

// Works in two passes: check_fields holds the object against the declared fields, then the values
// are copied over the defaults of WindowOptions. The order matters, as at() and take rely on that
// check.
Result<WindowOptions> window_options_from_json(std::string_view command, const json& options) {
  const ArgSpec& spec = window_options_spec();
  if (!options.is_object()) {
    return fail(ill_typed_argument_text(command, "options", kind_text(spec)));
  }
  if (auto checked = check_fields(command, "options", options, spec.fields); !checked) {
    return checked.error();
  }
  WindowOptions out;
  out.label = options.at("label").get<std::string>();
  if (!is_page_window_label(out.label)) return fail("not a window label: " + out.label);
  take(options, "url", out.url);
  take(options, "title", out.title);
  // All four are read before the loop looks at them; the first failure in this order is the one
  // reported.
  for (auto taken : {
           take_int(command, options, "width", out.width),
           take_int(command, options, "height", out.height),
           take_int(command, options, "x", out.x),
           take_int(command, options, "y", out.y),
       }) {
    if (!taken) return taken.error();
  }
  take(options, "decorations", out.decorations);
  take(options, "transparent", out.transparent);
  take(options, "shadow", out.shadow);
  take(options, "resizable", out.resizable);
  take(options, "maximizable", out.maximizable);
  take(options, "minimizable", out.minimizable);
  take(options, "alwaysOnTop", out.always_on_top);
  take(options, "dragDropEnabled", out.drag_drop);
  take(options, "skipTaskbar", out.skip_taskbar);
  take(options, "visible", out.visible);
  take(options, "focus", out.focus);
  take(options, "ground", out.ground);
  if (!out.ground.empty() && !is_ground_colour(out.ground))
    return fail("the window's ground must be a colour written #rrggbb");
  // take_int accepts the whole int range, as a position may be negative, so sides get their own
  // check. A width of 0 is refused here; an absent one keeps 800 and passes.
  const auto in_range = [](int side) { return side >= kMinWindowSide && side <= kMaxWindowSide; };
  if (!in_range(out.width) || !in_range(out.height)) return fail("the window size is out of range");
  return out;
}

// Comes from the command table itself, so the fields are declared in one place.
const ArgSpec& window_options_spec() {
  return command_table().arg("webview.create_webview_window", "options");
}

void emit_to_listeners(Application& app, const EventMessage& message) {
  for (const std::string& label : app.listeners().listeners_of(message.event))
    app.deliver(label, message);
}

// The names must be declared in the command table, or adding them to the registry throws.
NamedHandlers window_commands() {
  return {
      {"window.show", simple(&Window::show)},
      {"window.hide", simple(&Window::hide)},
      {"window.minimize", simple(&Window::minimize)},
      {"window.toggle_maximize", simple(&Window::toggle_maximize)},
      {"window.unminimize", simple(&Window::unminimize)},
      {"window.set_focus", simple(&Window::focus)},
      {"window.close", simple(&Window::close)},
      {"window.destroy", simple(&Window::destroy)},
      {"window.start_dragging", simple(&Window::start_dragging)},
      {"window.set_size", window_handler(set_size)},
      {"window.set_always_on_top", window_handler(set_always_on_top)},
      {"window.set_close_button", window_handler(set_close_button)},
      {"window.set_busy", window_handler(set_busy)},
      {"window.set_theme", window_handler(set_theme)},
      {"window.is_visible", query([](const Window& w) { return json(w.info().visible); })},
      {"window.is_minimized", query([](const Window& w) { return json(w.info().minimized); })},
      {"window.is_maximized", query([](const Window& w) { return json(w.info().maximized); })},
      {"window.is_focused", query([](const Window& w) { return json(w.info().focused); })},
      {"window.scale_factor", query([](const Window& w) { return json(w.scale_factor()); })},
      {"window.outer_position", query([](const Window& w) { return position_json(w.info()); })},
      {"window.inner_size", query([](const Window& w) { return size_json(w.info()); })},
      {"window.outer_size", query([](const Window& w) { return size_json(w.info()); })},
      {"window.title", query([](const Window& w) { return json(w.title()); })},
      {"window.get_all_windows", get_all_windows},
      {"webview.create_webview_window", create_webview_window},
  };
}

namespace {

// Shared by emit and emit_to. The last field is the calling window's label, taken from the call
// and not from the arguments, so a page cannot name another window as the sender.
Result<EventMessage> message_from(const Call& call) {
  auto event = string_arg(call, "event");
  if (!event) return event.error();
  if (!is_event_name(event.value())) {
    return fail(ill_typed_argument_text(call.command, "event", "an event name"));
  }
  return EventMessage{event.value(), any_arg(call, "payload"), call.window_label};
}

void emit(Application& app, const Call& call, ReplyPtr reply) {
  auto message = message_from(call);
  if (!message) return reply->fail(message.error().message);
  emit_to_listeners(app, message.value());
  reply->ok(nullptr);
}

void emit_to(Application& app, const Call& call, ReplyPtr reply) {
  auto target = string_arg(call, "target");
  if (!target) return reply->fail(target.error().message);
  auto message = message_from(call);
  if (!message) return reply->fail(message.error().message);
  // deliver returns nothing, so the reply is the same whether or not the target listens.
  app.deliver(target.value(), message.value());
  reply->ok(nullptr);
}

// Registers under the caller's own label; there is no argument for listening on behalf of another
// window. The name is checked before the listeners are touched.
void listen(Application& app, const Call& call, ReplyPtr reply) {
  auto event = string_arg(call, "event");
  if (!event) return reply->fail(event.error().message);
  if (!is_event_name(event.value())) {
    return reply->fail(ill_typed_argument_text(call.command, "event", "an event name"));
  }
  reply->ok(app.listeners().listen(call.window_label, event.value()));
}

void unlisten(Application& app, const Call& call, ReplyPtr reply) {
  auto id = unsigned_arg(call, "id");
  if (!id) return reply->fail(id.error().message);
  app.listeners().unlisten(call.window_label, id.value());
  reply->ok(nullptr);
}

}  // namespace

NamedHandlers event_commands() {
  return {
      {"event.emit", emit},
      {"event.emit_to", emit_to},
      {"event.listen", listen},
      {"event.unlisten", unlisten},
  };
}

}  // namespace pellory::shell
