#include "shell/memory_guard.hpp"

#include <asio.hpp>
#include <utility>
#include <vector>

namespace pellory::shell {

namespace {

// WebKit's megabyte.
constexpr std::uint64_t kBytesPerWebKitMb = 1024 * 1024;

}  // namespace

std::uint64_t ceiling_bytes(const MemoryLimit& limit) {
  return static_cast<std::uint64_t>(static_cast<double>(limit.limit_mb * kBytesPerWebKitMb) *
                                    limit.kill);
}

GuardVerdict guard_verdict(const platform::ProcessIdentity& known,
                           const std::optional<platform::ProcessMemory>& now,
                           std::uint64_t ceiling) {
  if (!now || now->started != known.started) return GuardVerdict::kForget;
  return now->own_bytes > ceiling ? GuardVerdict::kEnd : GuardVerdict::kKeep;
}

// The timer's waits, its re-arming and its cancelling run in turn on one strand.
struct MemoryGuard::Timer {
  explicit Timer(asio::io_context& io, std::chrono::milliseconds interval)
      : strand(asio::make_strand(io)), timer(strand), every(interval) {}
  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  std::chrono::milliseconds every;
  bool stopped = false;  // under the guard's mutex
};

MemoryGuard::MemoryGuard(std::uint64_t ceiling, PastCeiling past, Reader read)
    : ceiling_(ceiling), past_(std::move(past)), read_(std::move(read)) {}

void MemoryGuard::watch(const std::string& label,
                        std::optional<platform::ProcessIdentity> process) {
  const std::lock_guard lock(mutex_);
  if (process) {
    watched_[label] = *process;
  } else {
    watched_.erase(label);
  }
}

void MemoryGuard::check() {
  std::map<std::string, platform::ProcessIdentity, std::less<>> watched;
  {
    const std::lock_guard lock(mutex_);
    watched = watched_;
  }
  struct Past {
    std::string label;
    platform::ProcessIdentity process;
    std::uint64_t own_bytes;
  };
  std::vector<Past> past;
  std::vector<std::pair<std::string, platform::ProcessIdentity>> done;
  for (const auto& [label, process] : watched) {
    const auto now = read_(process.pid);
    const GuardVerdict verdict = guard_verdict(process, now, ceiling_);
    if (verdict == GuardVerdict::kKeep) continue;
    done.emplace_back(label, process);
    if (verdict == GuardVerdict::kEnd) past.push_back({label, process, now->own_bytes});
  }
  {
    // A window whose process changed meanwhile keeps its new one.
    const std::lock_guard lock(mutex_);
    for (const auto& [label, process] : done) {
      const auto found = watched_.find(label);
      if (found != watched_.end() && found->second == process) watched_.erase(found);
    }
  }
  for (const auto& [label, process, own_bytes] : past)
    past_(label, process, own_bytes);
}

void MemoryGuard::run_every(asio::io_context& io, std::chrono::milliseconds interval) {
  timer_ = std::make_shared<Timer>(io, interval);
  arm();
}

void MemoryGuard::arm() {
  const std::shared_ptr<Timer> timer = timer_;
  timer->timer.expires_after(timer->every);
  timer->timer.async_wait([weak = weak_from_this(), timer](std::error_code error) {
    auto self = weak.lock();
    if (error || !self) return;
    {
      const std::lock_guard lock(self->mutex_);
      if (timer->stopped) return;
    }
    self->check();
    self->arm();
  });
}

void MemoryGuard::stop() {
  if (!timer_) return;
  {
    const std::lock_guard lock(mutex_);
    timer_->stopped = true;
  }
  asio::post(timer_->strand, [timer = timer_] { timer->timer.cancel(); });
}

}  // namespace pellory::shell
