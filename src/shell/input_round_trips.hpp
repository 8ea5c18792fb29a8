#pragma once

// A page's input is handed to it a key at a time: keys typed just before the user quits or
// closes a window may still wait for the page when the host acts. A round trip sent behind them
// (a marker in the same queue) comes back once the page has handled every key before it, so a
// close or a quit waits for that, but only while the page shows it is alive (it answers
// something within a bound) and never past a limit: a page that does not answer is stuck, and
// one that has ended has nothing left to handle.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace pellory::shell {

// How a page answered a round trip through its input.
enum class PageAnswer {
  kAnswered,  // it handled every key it was given before the round trip
  kGone,      // it has ended: nothing it was given waits any more
  kStuck,     // it answered nothing within the bound, or the round trip outlived the limit
};

// Round trips through one page's input, answered in the order they were sent.
class InputRoundTrips {
 public:
  using Clock = std::chrono::steady_clock;
  using Done = std::function<void(PageAnswer)>;

  // `bound`: how long the page may answer nothing while a round trip waits; `limit`: how long a
  // round trip may wait at all, for a page that answers yet never sends it back.
  InputRoundTrips(std::chrono::milliseconds bound, std::chrono::milliseconds limit)
      : bound_(bound), limit_(limit) {}

  // A round trip was sent at `now`; `done` runs once, with how the page answered.
  void sent(Done done, Clock::time_point now);
  // The page answered something at `now` (it is alive, and works through its input).
  void heard(Clock::time_point now);
  // The oldest round trip came back at `now`. One that already answered (stuck) is taken off.
  void came_back(Clock::time_point now);
  // The round trips late at `now` answer stuck.
  void expire(Clock::time_point now);
  // When the next round trip that waits for its answer is late, if one waits.
  std::optional<Clock::time_point> next_due() const;
  // The page said at `now` that it works through the user's own act (a paste read from the
  // clipboard and filed), or that it has done so: saying it is an answer. While it works, for
  // the limit at most, it may answer nothing (a task of the page holds it) and is not stuck.
  void busy(bool working, Clock::time_point now);
  // How long the page may take, from `now`, to answer what it is asked: the bound, or as long as
  // it is still at work on the user's act.
  Clock::duration answer_bound(Clock::time_point now) const;
  // The page did not answer something else within the bound (a script it was handed).
  void missed() { stuck_ = true; }
  // The page let a round trip go late, or missed an answer, and has answered nothing since.
  bool stuck() const { return stuck_; }
  // The page ended: every round trip answers gone, and none comes back.
  void page_gone();

 private:
  struct Trip {
    Done done;  // empty once answered
    Clock::time_point sent;
  };
  Clock::time_point due(const Trip& trip) const;

  std::chrono::milliseconds bound_;
  std::chrono::milliseconds limit_;
  std::deque<Trip> trips_;
  std::optional<Clock::time_point> last_heard_;
  // Until when the page's work on the user's act lets it answer nothing.
  std::optional<Clock::time_point> busy_until_;
  bool stuck_ = false;
};

}  // namespace pellory::shell
