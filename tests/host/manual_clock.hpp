#pragma once

// A clock a test moves by hand, and the work armed against it: what the views of a measuring or
// reading pool run after a delay runs only when the test passes the time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace pellory::testing {

class ManualClock {
 public:
  using Clock = std::chrono::steady_clock;

  void arm(std::chrono::milliseconds delay, std::function<void()> work) {
    timers.push_back({now + delay, std::move(work)});
  }

  // Moves the clock on and runs every timer that is due by then, in the order armed.
  void pass(Clock::duration time) {
    now += time;
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].first > now) continue;
        auto work = std::move(timers[i].second);
        timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
        work();
        ran = true;
        break;
      }
    }
  }

  Clock::time_point now{std::chrono::hours(1)};
  std::vector<std::pair<Clock::time_point, std::function<void()>>> timers;
};

}  // namespace pellory::testing
