/*
 * Test doubles for the shell's Reply, Window and Application, so that code using them can run
 * without real windows or an event loop. FakeApp owns its FakeWindows by label and runs dispatched
 * work at once on the calling thread. The windows write the calls that would change them into a
 * text log, and FakeApp keeps an event message only if its label listens for that event.
 * RecordingReply is built for answers from another thread: a test calls wait() first and then
 * reads the fields.
 */
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/shell.hpp"

namespace pellory::shell::testing {

// Records the one answer of a call and the thread it came from.
class RecordingReply final : public Reply {
 public:
  void ok(nlohmann::ordered_json answer) override {
    // Serialized before the move, which takes the content away. `value` is a plain json, which
    // sorts object keys, so the given order shows only here.
    sent = answer.dump();
    settle(std::move(answer), std::nullopt);
  }
  void fail(std::string text) override { settle(std::nullopt, std::move(text)); }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  // Waits for the answer (a stuck test fails through ctest's timeout).
  void wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return answered_; });
  }
  std::optional<nlohmann::json> value;
  std::string sent;  // the answer as sent, keys in the order given
  std::optional<std::string> error;
  std::thread::id thread;

 private:
  // The first answer wins: a later one returns before touching value, error or thread. These are
  // written under the lock before answered_ turns true, so a test back from wait() can read them
  // without locking.
  void settle(std::optional<nlohmann::json> v, std::optional<std::string> e) {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    value = std::move(v);
    error = std::move(e);
    thread = std::this_thread::get_id();
    answered_ = true;
    settled_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable settled_;
  bool answered_ = false;
};

// Each logged call ends in a semicolon, so `log` shows the order as well as the calls: show() and
// then set_size(800, 600) leave `show;size 800x600;`.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override { log += "show;"; }
  void unminimize() override { log += "unminimize;"; }
  void focus() override { log += "focus;"; }
  WindowInfo info() const override { return WindowInfo{.label = label_}; }
  void hide() override { log += "hide;"; }
  void minimize() override { log += "minimize;"; }
  void toggle_maximize() override { log += "toggle maximize;"; }
  void close() override { log += "close;"; }
  void destroy() override { log += "destroy;"; }
  void set_always_on_top(bool on) override { log += on ? "top;" : "untop;"; }
  void start_dragging() override { log += "drag;"; }
  void set_size(int w, int h) override {
    log += "size " + std::to_string(w) + "x" + std::to_string(h) + ";";
  }
  void set_theme(std::optional<std::string> theme) override {
    log += "theme " + theme.value_or("null") + ";";
  }
  double scale_factor() const override { return 1; }
  std::string title() const override { return label_; }
  void set_close_button(PageBox box) override {
    log += "close button " + std::to_string(box.x) + "," + std::to_string(box.y) + " " +
           std::to_string(box.width) + "x" + std::to_string(box.height) + ";";
  }
  void set_busy(bool working) override { log += working ? "busy;" : "idle;"; }
  std::string log;

 private:
  std::string label_;
};

class FakeApp final : public Application {
 public:
  // Adding a label again destroys the earlier window, and references to it dangle. Adding other
  // labels moves nothing, as each window has its own allocation.
  FakeWindow& add(const std::string& label) {
    return *(windows[label] = std::make_unique<FakeWindow>(label));
  }
  Window* window(std::string_view label) override {
    auto found = windows.find(std::string(label));
    return found == windows.end() ? nullptr : found->second.get();
  }
  // The labels come out sorted, not in the order of creation, because the map is ordered by key.
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows)
      labels.push_back(label);
    return labels;
  }
  Result<void> create_window(const WindowOptions& options) override {
    add(options.label);
    return {};
  }
  EventListeners& listeners() override { return event_listeners; }
  void deliver(std::string_view label, const EventMessage& message) override {
    if (event_listeners.listens(label, message.event)) {
      delivered.emplace_back(std::string(label), message);
    }
  }
  void dispatch(std::function<void()> work) override { work(); }
  void exit(int) override {}
  void end() override {}
  void release_instance() override {}
  OfferedFiles* offered_files() override { return &offered; }
  [[noreturn]] void run(RunEventHandler) override { std::abort(); }

  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  OfferedFiles offered;
  EventListeners event_listeners;
  std::vector<std::pair<std::string, EventMessage>> delivered;
};

inline Call call_of(std::string command, std::string window, nlohmann::json args = {}) {
  Call call;
  call.command = std::move(command);
  call.window_label = std::move(window);
  // Arguments left out arrive as JSON null and become an empty object; other values are passed on
  // as given.
  call.args = args.is_null() ? nlohmann::json::object() : std::move(args);
  return call;
}

}  // namespace pellory::shell::testing
