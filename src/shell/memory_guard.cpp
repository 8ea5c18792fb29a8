/*
 * Tells a callback of each watched process whose own memory has passed a fixed ceiling. `watch`
 * keeps a map from window label to process under the mutex; `check`, called directly or from the
 * thread that `run_every` starts, judges a copy of that map, drops the entries it is finished with
 * and then makes the calls. The destructor stops and joins that thread before the members it uses
 * are destroyed.
 */
#include "shell/memory_guard.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/linux/thread_name.hpp"

namespace pellory::shell {

namespace {

// WebKit's megabyte.
constexpr std::uint64_t kBytesPerWebKitMb = 1024 * 1024;

}  // namespace

std::uint64_t ceiling_bytes(const MemoryLimit& limit) {
  // The fraction is applied to bytes, not megabytes: a limit of 1000 with a kill of 0.5 gives
  // 524288000.
  return static_cast<std::uint64_t>(static_cast<double>(limit.limit_mb * kBytesPerWebKitMb) *
                                    limit.kill);
}

GuardVerdict guard_verdict(const platform::ProcessIdentity& known,
                           const std::optional<platform::ProcessMemory>& now,
                           std::uint64_t ceiling) {
  // Process ids are reused, so a differing start time means the id now belongs to another process,
  // whose memory must not count against this window.
  if (!now || now->started != known.started) return GuardVerdict::kForget;
  return now->own_bytes > ceiling ? GuardVerdict::kEnd : GuardVerdict::kKeep;
}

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
    // Copied so that the reads and the callbacks run unlocked: `past_` may call `watch`, which
    // takes this same mutex.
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

MemoryGuard::~MemoryGuard() {
  stop();
}

void MemoryGuard::run_every(std::chrono::milliseconds interval) {
  if (looker_.joinable()) return;
  looker_ = std::thread([this, interval] {
    platform::name_this_thread("memory guard");
    auto next = std::chrono::steady_clock::now() + interval;
    std::unique_lock lock(mutex_);
    // `stopped_` is tested under the lock before each wait, so a stop made during a look ends the
    // loop without another.
    while (!wake_.wait_until(lock, next, [this] { return stopped_; })) {
      lock.unlock();
      check();
      // A look that took longer than the interval (a machine swapping) is not made up for.
      next = std::max(next + interval, std::chrono::steady_clock::now());
      lock.lock();
    }
  });
}

void MemoryGuard::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a call from the looker only sets the flag.
  if (looker_.joinable() && looker_.get_id() != std::this_thread::get_id()) looker_.join();
}

}  // namespace pellory::shell
