/*
 * Runs callables so that what they throw becomes a line on stderr and a failure told onward,
 * through a reply in run_guarded or an optional callback in run_logged. Both are noexcept and
 * swallow errors raised while reporting. A reply wrapped by answered_once passes on just its first
 * answer, and fails by itself if dropped unanswered.
 */
#include "shell/guard.hpp"

#include <atomic>
#include <cstdio>
#include <exception>

namespace pellory::shell {

namespace {

std::string current_exception_text() {
  try {
    // Rethrows the exception being handled to sort it by type, so call this only from inside a
    // catch block; with none active, std::terminate runs.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown error";
  }
}

void log_line(std::string_view what, const std::string& text) noexcept {
  // A string_view need not end in a null, so the precision bounds the read.
  std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
               text.c_str());
}

class OnceReply final : public Reply {
 public:
  OnceReply(ReplyPtr inner, std::string command, ShutdownPtr shutdown)
      : inner_(std::move(inner)), command_(std::move(command)), shutdown_(std::move(shutdown)) {}

  ~OnceReply() override {
    if (taken_.exchange(true)) return;
    try {
      inner_->fail(shutdown_ && shutdown_->begun()
                       ? std::string(kShuttingDownText)
                       : "command " + command_ + " ended without an answer");
    } catch (...) {  // a destructor never throws; WebKit then resolves the call with no value
    }
  }

  void ok(nlohmann::ordered_json value) override {
    // exchange returns the old value: of two threads answering at once, one sees false and goes
    // on.
    if (!taken_.exchange(true)) inner_->ok(std::move(value));
  }
  void ok_encoded(std::string json_text) override {
    if (!taken_.exchange(true)) inner_->ok_encoded(std::move(json_text));
  }
  void fail(std::string text) override {
    if (!taken_.exchange(true)) inner_->fail(std::move(text));
  }
  void leave_pending() override {
    // Takes the flag too, so the destructor will not fail a call left pending on purpose.
    if (!taken_.exchange(true)) inner_->leave_pending();
  }

 private:
  ReplyPtr inner_;
  std::string command_;
  ShutdownPtr shutdown_;
  std::atomic<bool> taken_{false};
};

}  // namespace

void run_guarded(std::string_view what, const ReplyPtr& reply,
                 const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    std::string text;
    try {
      text = current_exception_text();
      log_line(what, text);
      reply->fail(std::string(what) + ": " + text);
    } catch (...) {  // out of memory while reporting: the reply answers when it is dropped
    }
  }
}

void run_logged(std::string_view what, const std::function<void()>& body,
                const std::function<void(const std::string& text)>& failed) noexcept {
  try {
    body();
  } catch (...) {
    try {
      const std::string text = current_exception_text();
      log_line(what, text);
      // Runs after logging, so a throw here cannot lose the log line.
      if (failed) failed(text);
    } catch (...) {  // the answer failed too: nothing more can be told
    }
  }
}

ReplyPtr answered_once(ReplyPtr inner, std::string command, ShutdownPtr shutdown) {
  return std::make_shared<OnceReply>(std::move(inner), std::move(command), std::move(shutdown));
}

}  // namespace pellory::shell
