#include "shell/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/file_calls.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/linux/xdg_dirs.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/posted_work.hpp"
#include "shell/window_commands.hpp"

namespace pellory::shell::gtk {

namespace {

// Socket servers and short tasks; the toolkit's work stays on the main thread.
constexpr unsigned kRuntimeThreads = 2;
constexpr int kExitNormal = 0;

// How long an ending waits for pages to let their windows go: past the page's own bound on
// saving before a close, so that a page that answers is never cut short.
constexpr guint kEndBoundMs = 8000;

// The signals by which the session or a user asks the application to end.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

GtkApp::GtkApp(const Context& context, SetupStep setup, CommandRegistry commands,
               platform::InstanceClaim instance, std::unique_ptr<WebContext> web_context)
    : context_(context),
      setup_(std::move(setup)),
      commands_(std::move(commands)),
      instance_(std::move(instance)),
      web_context_(std::move(web_context)),
      runtime_(kRuntimeThreads) {}

GtkApp::~GtkApp() {
  shut_down();
}

Window* GtkApp::window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> GtkApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_)
    labels.push_back(label);
  return labels;
}

void GtkApp::dispatch(std::function<void()> work) {
  post_idle(std::move(work));
}

void GtkApp::exit(int status) {
  exit_status_ = status;
  gtk_main_quit();
}

// A page that did not answer in time is not asked again: its window goes at once, and so do the
// dialogs pages opened, whose answers nobody would hear.
void GtkApp::end() {
  if (ending_) return;
  ending_ = true;
  if (windows_.empty()) {
    exit(kExitNormal);
    return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kEndBoundMs,
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->exit(kExitNormal);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Each window asks its page (when it listens) and goes when the page lets it; the loop
  // ends with the last one.
  for (const std::string& label : window_labels()) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) continue;
    WebWindow& window = *found->second;
    window.close_page_dialogs();
    if (window.stuck()) {
      window.destroy();
    } else {
      window.close();
    }
  }
}

// The quit key, once the window's page took the keys typed before it: the page that listens
// for the question (the main one) decides, once it too has taken its keys; the application
// ends at once when no page can be asked (gone, stuck or not listening).
void GtkApp::quit_asked() {
  if (ending_) return;
  const auto asks = [this](const std::string& label) {
    return listeners_.listens(label, kQuitRequestedEvent);
  };
  const auto asker = std::ranges::find_if(
      windows_, [&](const auto& entry) { return asks(entry.first) && !entry.second->stuck(); });
  if (asker == windows_.end()) return end();
  asker->second->after_input([this, asks, label = asker->first](PageAnswer answer) {
    if (ending_) return;
    const auto found = windows_.find(label);
    if (answer != PageAnswer::kAnswered || !asks(label) || found == windows_.end()) return end();
    // A page that took the keys may still not take the question (held up since, or waiting on
    // a dialog of its own): it is not waited for.
    found->second->deliver_heard(
        EventMessage{std::string(kQuitRequestedEvent), nlohmann::json::object(), ""},
        [this](bool heard) {
          if (!heard) end();
        });
  });
}

// The page runs what it was handed in order: once it answers, it has taken the tray's choice.
void GtkApp::end_unless_answered(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return end();
  found->second->ask_page([this](bool heard) {
    if (!heard) end();
  });
}

// A termination signal ends the application the way closing its windows does, so that
// what the pages hold is saved before the process goes.
void GtkApp::end_on_signals() {
  for (const int signal_number : kEndSignals) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<GtkApp*>(data)->end();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void GtkApp::release_instance() {
  if (instance_server_) instance_server_->stop();
  if (control_server_) control_server_->stop();
  if (instance_.primary) platform::remove_file(instance_.socket_path);
  if (!control_path_.empty()) platform::remove_file(control_path_);
  control_path_.clear();
  instance_.primary = false;
  instance_.lock.reset();
}

void GtkApp::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  dispatch([this] { on_ready(); });
  listen_for_reopen();
  end_on_signals();
  gtk_main();
  commands_.begin_shutdown();
  // Whatever ended the loop (quit, restart, the last window closing), the program gets to
  // finish its work before the runtime stops.
  if (on_event_) on_event_(*this, RunEvent::kExiting);
  shut_down();
  std::exit(exit_status_);
}

GtkWindow* GtkApp::gtk_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->gtk_window();
}

std::optional<WindowInfo> GtkApp::window_info(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second->info();
}

bool GtkApp::evaluate(std::string_view label, const std::string& body, EvalDone done) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return false;
  found->second->evaluate(body, std::move(done));
  return true;
}

// The loop is running: the declared windows come first, then the test channel (which reaches
// them), then the program's setup step.
void GtkApp::on_ready() {
  guard_window_memory();
  for (const WindowConfig& config : context_.windows)
    open_declared_window(config);
  listen_for_test_control();
  if (setup_) setup_(*this);
}

// The windows' web processes are read from the kernel, not asked: a page whose main thread is
// held answers nothing, and WebKit's own check, which runs there, waits with it. The guard reads
// them off the main thread, and a window ends its page here.
void GtkApp::guard_window_memory() {
  if (!web_context_->limit()) return;
  memory_guard_ = std::make_shared<MemoryGuard>(
      ceiling_bytes(*web_context_->limit()),
      [this](const std::string& label, const platform::ProcessIdentity& process,
             std::uint64_t own_bytes) {
        dispatch([this, label, process, own_bytes] {
          const auto found = windows_.find(label);
          if (found == windows_.end() || !memory_guard_) return;
          found->second->end_past_ceiling(process, own_bytes, memory_guard_->ceiling());
        });
      });
  memory_guard_->run_every(kWindowGuardInterval);
}

WindowHooks GtkApp::hooks_for(const std::string& label) {
  return WindowHooks{
      .destroyed =
          [this, label] {
            offered_.forget(label);
            if (memory_guard_) memory_guard_->watch(label, std::nullopt);
            forget_window(label);
          },
      .call = [this](Call call, ReplyPtr reply) { commands_.handle(*this, call, reply); },
      .asks_before_close = [this,
                            label] { return listeners_.listens(label, kCloseRequestedEvent); },
      .notify = [this, label](const EventMessage& message) { deliver(label, message); },
      .ending = [this] { return ending_; },
      .dispatch = [this](std::function<void()> work) { dispatch(std::move(work)); },
      .offered =
          [this, label](const std::vector<std::filesystem::path>& paths,
                        std::optional<DropPoint> at) {
            offered_.offer(label, paths, OfferClock::now(), at);
          },
      .drag_over = [this, label](bool over) { offered_.drag_over(label, over); },
      .page_ended = [this, label](PageEnd end) { page_ended(label, end); },
      .close_unasked = [this, label] { return close_unasked(label); },
      .quit = [this] { quit_asked(); },
      .process_changed =
          [this, label](std::optional<platform::ProcessIdentity> process) {
            if (memory_guard_) memory_guard_->watch(label, process);
          },
  };
}

// What the page had handed over stays with the host (its writes land, see the program's end);
// the page comes back in the same window, unless the application is ending, which then waits
// for nothing of it.
void GtkApp::page_ended(const std::string& label, PageEnd end) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // The page's listeners ended with it: until the new page listens, nothing is asked of it.
  listeners_.forget_window(label);
  const std::string why(page_end_name(end));
  if (ending_) {
    std::fprintf(stderr, "the page of the window %s ended (%s) as the application ends\n",
                 label.c_str(), why.c_str());
    found->second->destroy();
    return;
  }
  if (!found->second->reload_after(end)) {
    std::fprintf(stderr, "the page of the window %s ended (%s) again and again; it stays ended\n",
                 label.c_str(), why.c_str());
    found->second->show_given_up(given_up_page(context_.identity.product_name));
    return;
  }
  std::fprintf(stderr, "the page of the window %s ended (%s); it is loaded again\n", label.c_str(),
               why.c_str());
  emit_to_listeners(
      *this,
      EventMessage{std::string(kPageReloadedEvent), {{"label", label}, {"reason", why}}, label});
}

// A declared window (the main one) is the application's: closed while its page cannot be
// asked (ended, or not yet listening), the application ends, rather than leave the others
// without it.
bool GtkApp::close_unasked(const std::string& label) {
  const bool declared = std::ranges::any_of(
      context_.windows, [&label](const WindowConfig& config) { return config.label == label; });
  if (!declared) return false;
  end();
  return true;
}

void GtkApp::open_window(const WindowOptions& options, int min_width, int min_height) {
  windows_[options.label] =
      std::make_unique<WebWindow>(options, min_width, min_height, *web_context_,
                                  context_.identity.app_origin, hooks_for(options.label));
}

void GtkApp::open_declared_window(const WindowConfig& config) {
  WindowOptions options;
  options.label = std::string(config.label);
  options.url = std::string(config.page);
  options.title = std::string(config.title);
  options.width = config.width;
  options.height = config.height;
  options.decorations = config.decorations;
  options.overlay_title_bar = config.overlay_title_bar;
  options.resizable = config.resizable;
  options.visible = config.visible;
  options.focus = config.focus;
  options.ground = context_.first_ground;
  open_window(options, config.min_width, config.min_height);
}

// Pages open windows only onto the app-local origin; the label must be free.
Result<void> GtkApp::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) {
    return fail("a window labelled " + options.label + " already exists");
  }
  const std::string_view origin = context_.identity.app_origin;
  if (!options.url.empty() && options.url.find("://") != std::string::npos &&
      !is_app_page(options.url, origin)) {
    return fail("windows open only pages of the application: " + options.url);
  }
  open_window(options, 0, 0);
  emit_to_listeners(
      *this,
      EventMessage{std::string(kWindowCreatedEvent), {{"label", options.label}}, options.label});
  return {};
}

void GtkApp::deliver(std::string_view label, const EventMessage& message) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || !listeners_.listens(label, message.event)) return;
  found->second->deliver(message);
}

// Deferred, because the window is still inside its own destroy handler; the loop ends with
// the last window, as a desktop application does by default.
void GtkApp::forget_window(const std::string& label) {
  dispatch([this, label] {
    windows_.erase(label);
    listeners_.forget_window(label);
    emit_to_listeners(*this,
                      EventMessage{std::string(kWindowDestroyedEvent), {{"label", label}}, label});
    if (windows_.empty()) exit(kExitNormal);
  });
}

void GtkApp::listen_for_reopen() {
  instance_server_ = platform::LineServer::start(
      runtime_.io(), std::exchange(instance_.listening_fd, -1), platform::kInstanceLineLimits,
      [this](std::string line, platform::LineServer::Reply) {
        if (line != platform::kReopenLine) return;
        dispatch([this] {
          if (on_event_) on_event_(*this, RunEvent::kReopen);
        });
      });
}

void GtkApp::listen_for_test_control() {
  const auto path = platform::env_value(kTestControlVariable);
  if (!path || path->empty()) return;
  auto listening = platform::listen_unix(*path);
  if (!listening) {
    std::fprintf(stderr, "test control: %s\n", listening.error().message.c_str());
    return;
  }
  control_path_ = *path;
  control_server_ = platform::LineServer::start(
      runtime_.io(), listening.value(),
      platform::LineLimits{.max_line_bytes = kControlLineMaxBytes},
      [this](std::string line, platform::LineServer::Reply reply) {
        // A request whose handling throws is still answered, so that its sender does not wait.
        post_idle(
            [this, line = std::move(line), reply] { handle_control_line(*this, line, reply); },
            [reply](const std::string& text) { reply(control_failure_line(text)); });
      });
}

// The process is ending: the instance's sockets and lock go first, then the runtime's threads.
void GtkApp::shut_down() {
  if (memory_guard_) memory_guard_->stop();
  commands_.begin_shutdown();
  release_instance();
  runtime_.stop();
}

}  // namespace pellory::shell::gtk
