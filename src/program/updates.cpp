/*
 * Runs the update cycle: a check asks the component for an offer, downloads it and holds the
 * package in memory until install() takes it out. Changes of state go through show(), which stores
 * and emits them. The timer thread and the page's commands can call in at once, so busy_ admits
 * one check at a time and mutex_ guards the held package and the state.
 */
#include "program/updates.hpp"

#include "program/shell_config.hpp"

namespace pellory::update {
namespace {

constexpr std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::kIdle:
      return "idle";
    case Kind::kChecking:
      return "checking";
    case Kind::kUpToDate:
      return "upToDate";
    case Kind::kDownloading:
      return "downloading";
    case Kind::kReady:
      return "ready";
    case Kind::kFailed:
      return "failed";
  }
  return "idle";
}

bool carries_version(Kind kind) {
  return kind == Kind::kDownloading || kind == Kind::kReady;
}

// Versions are compared only for the kinds whose version to_json writes, so a leftover version
// elsewhere doesn't count as a change.
bool same(const State& a, const State& b) {
  return a.kind == b.kind && (!carries_version(a.kind) || a.version == b.version);
}

}  // namespace

nlohmann::ordered_json to_json(const State& state) {
  nlohmann::ordered_json json{{"kind", kind_name(state.kind)}};
  if (carries_version(state.kind)) json["version"] = state.version;
  return json;
}

Updates::Updates(Component component, std::function<void(const State&)> emit, std::ostream& errors)
    : component_(std::move(component)), emit_(std::move(emit)), errors_(errors) {}

State Updates::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<std::string> Updates::held_version() const {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  return held_->version;
}

void Updates::show(const State& state) {
  // The lock spans the emit, so that events leave in the order of the changes.
  std::lock_guard lock(mutex_);
  if (same(state_, state)) return;
  state_ = state;
  // As mutex_ is locked and not recursive, emit_ must not call back into state(), held_version()
  // or show().
  if (emit_) emit_(state_);
}

void Updates::check() {
  // exchange returns the old value: the first caller gets false and goes on, a second gets true
  // and leaves.
  if (busy_.exchange(true, std::memory_order_acq_rel)) return;
  check_unguarded();
  busy_.store(false, std::memory_order_release);
}

void Updates::failed(const std::string& text) {
  errors_ << "the update check failed: " << text << '\n';
  // A held package can still be installed, so its ready state stays on show and only the error
  // line records the failure.
  if (!held_version()) show(State{Kind::kFailed, {}});
}

void Updates::check_unguarded() {
  const auto held = held_version();
  if (!held) show(State{Kind::kChecking, {}});
  auto offered = component_.check();
  if (!offered) return failed(offered.error().message);
  if (!offered.value()) {
    {
      // The inner scope releases mutex_ before show() locks it again.
      std::lock_guard lock(mutex_);
      held_.reset();
    }
    return show(State{Kind::kUpToDate, {}});
  }
  const Offer& offer = *offered.value();
  // With 1.1 held, an offer of 1.1 ends here without a second download; an offer of 1.2 goes on
  // and replaces it.
  if (held && *held == offer.version) return;
  // An older update stays held and ready while a newer one downloads.
  if (!held) show(State{Kind::kDownloading, offer.version});
  auto package = offer.download();
  if (!package) return failed(package.error().message);
  {
    std::lock_guard lock(mutex_);
    held_ = Held{offer.version, std::move(package.value())};
  }
  show(State{Kind::kReady, offer.version});
}

Result<void> Updates::install() {
  std::optional<Held> taken;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock gives the package to one caller; a second install() finds nothing
    // ready.
    taken.swap(held_);
  }
  if (!taken) return fail(std::string(kNothingReadyText));
  if (auto installed = component_.install(taken->package); !installed) {
    errors_ << "the update could not be installed: " << installed.error().message << '\n';
    show(State{Kind::kFailed, {}});
    return fail(std::string(kInstallFailedText));
  }
  return {};
}

Result<void> ensure_main(std::string_view window_label) {
  if (window_label != config::kMainWindow.label) return fail(std::string(kNotMainText));
  return {};
}

UpdateTask::UpdateTask(Updates& updates, std::chrono::milliseconds first,
                       std::chrono::milliseconds period)
    : thread_([this, &updates, first, period](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        auto wait = first;
        // Nothing wakes the task early but a stop request.
        for (;;) {
          // The predicate is constantly false, so the wait ends only on timeout or a stop request.
          wake_.wait_for(lock, stop, wait, [] { return false; });
          if (stop.stop_requested()) return;
          lock.unlock();
          updates.check();
          lock.lock();
          wait = period;
        }
      }) {}

}  // namespace pellory::update
