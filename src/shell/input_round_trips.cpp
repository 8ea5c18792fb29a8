#include "shell/input_round_trips.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace pellory::shell {

namespace {

// Answers are given once the record is consistent: an answer may send a round trip of its own.
void answer_all(std::vector<InputRoundTrips::Done> dones, PageAnswer answer) {
  for (auto& done : dones)
    done(answer);
}

}  // namespace

void InputRoundTrips::sent(Done done, Clock::time_point now) {
  trips_.push_back(Trip{std::move(done), now});
}

void InputRoundTrips::heard(Clock::time_point now) {
  last_heard_ = now;
  stuck_ = false;
}

void InputRoundTrips::busy(bool working, Clock::time_point now) {
  heard(now);
  if (working) {
    busy_until_ = now + limit_;
  } else {
    busy_until_.reset();
  }
}

InputRoundTrips::Clock::duration InputRoundTrips::answer_bound(Clock::time_point now) const {
  const Clock::duration working = busy_until_ ? *busy_until_ - now : Clock::duration::zero();
  return std::max<Clock::duration>(bound_, working);
}

void InputRoundTrips::came_back(Clock::time_point now) {
  if (trips_.empty()) return;  // one sent to a page that has ended since
  heard(now);
  Done done = std::move(trips_.front().done);
  trips_.pop_front();
  if (done) done(PageAnswer::kAnswered);
}

// Late once the page has answered nothing for the bound (counted from the send at the earliest)
// and is not working through the user's act, or once the limit has passed whatever it answered.
InputRoundTrips::Clock::time_point InputRoundTrips::due(const Trip& trip) const {
  const Clock::time_point heard = std::max(trip.sent, last_heard_.value_or(trip.sent));
  const Clock::time_point quiet_until = std::max(heard + bound_, busy_until_.value_or(heard));
  return std::min(quiet_until, trip.sent + limit_);
}

void InputRoundTrips::expire(Clock::time_point now) {
  std::vector<Done> late;
  for (Trip& trip : trips_) {
    if (trip.done && due(trip) <= now) late.push_back(std::exchange(trip.done, nullptr));
  }
  if (!late.empty()) stuck_ = true;
  answer_all(std::move(late), PageAnswer::kStuck);
}

std::optional<InputRoundTrips::Clock::time_point> InputRoundTrips::next_due() const {
  std::optional<Clock::time_point> next;
  for (const Trip& trip : trips_) {
    if (trip.done && (!next || due(trip) < *next)) next = due(trip);
  }
  return next;
}

void InputRoundTrips::page_gone() {
  std::vector<Done> waiting;
  for (Trip& trip : trips_) {
    if (trip.done) waiting.push_back(std::move(trip.done));
  }
  trips_.clear();
  busy_until_.reset();
  stuck_ = false;
  answer_all(std::move(waiting), PageAnswer::kGone);
}

}  // namespace pellory::shell
