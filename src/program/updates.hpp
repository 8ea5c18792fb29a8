#pragma once

// The update state that the main window shows: one check at a time (the daily task and the
// page's "Check for updates" can meet), a downloaded and verified package held in memory until
// the user restarts to install it, and the "update-changed" event on every change.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "lib/result.hpp"

namespace pellory::update {

inline constexpr std::string_view kChangedEvent = "update-changed";
inline constexpr std::string_view kNotMainText = "only the main window manages updates";
inline constexpr std::string_view kNothingReadyText = "no update is ready";
inline constexpr std::string_view kInstallFailedText = "the update could not be installed";
// The first check waits until start-up work is done; then one check a day is plenty.
inline constexpr std::chrono::seconds kFirstCheckDelay{15};
inline constexpr std::chrono::seconds kCheckPeriod{86400};

enum class Kind { kIdle, kChecking, kUpToDate, kDownloading, kReady, kFailed };

struct State {
  Kind kind = Kind::kIdle;
  std::string version;  // for kDownloading and kReady only
};

// {"kind": name} plus "version" for downloading and ready.
nlohmann::ordered_json to_json(const State& state);

// A newer version the service offers, as the updater component describes it.
struct Offer {
  std::string version;
  std::function<Result<std::string>()> download;  // the verified package's bytes
};

// What is asked of the updater component.
struct Component {
  std::function<Result<std::optional<Offer>>()> check;
  std::function<Result<void>(std::string_view package)> install;
};

class Updates {
 public:
  // `emit` sends "update-changed" with the state to the window `main`; `errors` takes the
  // lines that have no caller.
  Updates(Component component, std::function<void(const State&)> emit, std::ostream& errors);

  // One check, download and hold; returns at once when another check runs.
  void check();
  // Takes the held update out and installs it; on success the caller restarts.
  Result<void> install();

  State state() const;
  std::optional<std::string> held_version() const;
  void show(const State& state);

 private:
  struct Held {
    std::string version;
    std::string package;
  };
  void check_unguarded();
  void failed(const std::string& text);

  Component component_;
  std::function<void(const State&)> emit_;
  std::ostream& errors_;
  mutable std::mutex mutex_;  // guards held_ and state_; never held across network or disk
  std::optional<Held> held_;
  State state_;
  std::atomic<bool> busy_{false};
};

// Refuses every window but `main`.
Result<void> ensure_main(std::string_view window_label);

// The daily task: waits `first`, then checks, and again `period` after each check ends, until
// destroyed.
class UpdateTask {
 public:
  UpdateTask(Updates& updates, std::chrono::milliseconds first = kFirstCheckDelay,
             std::chrono::milliseconds period = kCheckPeriod);

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace pellory::update
