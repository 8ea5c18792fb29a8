#pragma once

// Nothing a page sends may end the process: every command body and every task of the work
// pools runs inside a guard that turns an exception into a failed answer and a log line.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/commands.hpp"

namespace pellory::shell {

inline constexpr std::string_view kShuttingDownText = "the application is shutting down";

// Whether the application has begun to end; shared by the registry and the work pools, which
// refuse new work with kShuttingDownText from then on.
class Shutdown {
 public:
  void begin() { begun_.store(true); }
  bool begun() const { return begun_.load(); }

 private:
  std::atomic<bool> begun_{false};
};
using ShutdownPtr = std::shared_ptr<Shutdown>;

// Runs `body`; an exception becomes the failed answer "<what>: <its text>" and a log line.
void run_guarded(std::string_view what, const ReplyPtr& reply,
                 const std::function<void()>& body) noexcept;

// Runs `body`; an exception becomes a log line, and `failed` (when given) hears its text, so
// that a caller waiting for the work's answer can be answered.
void run_logged(std::string_view what, const std::function<void()>& body,
                const std::function<void(const std::string& text)>& failed = {}) noexcept;

// Wraps `inner` so that it is answered exactly once: a first answer goes through, later ones
// are dropped, and a reply dropped unanswered (a task that ended without answering, or work
// never run because the application ended) answers the call with a failure.
ReplyPtr answered_once(ReplyPtr inner, std::string command, ShutdownPtr shutdown);

}  // namespace pellory::shell
