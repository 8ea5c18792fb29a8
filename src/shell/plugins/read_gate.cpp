/*
 * Keeps the running byte counts that decide when a stream may read on and when the page is asked
 * how far it has got.
 */
#include "shell/plugins/read_gate.hpp"

#include <algorithm>

namespace pellory::shell::plugins {

bool ReadGate::admit(std::uint64_t bytes) {
  // Compared before adding, so the last read admitted may pass the budget: at 15 of 16 MiB, a 4
  // MiB read still starts.
  if (on_their_way() >= limits_.budget_bytes) return false;
  reading_ += bytes;
  return true;
}

void ReadGate::handed(std::uint64_t admitted, std::uint64_t got) {
  reading_ -= std::min(reading_, admitted);
  handed_ += std::min(admitted, got);
}

std::optional<std::uint64_t> ReadGate::mark_due(bool waiting, bool last_overdue) {
  if (handed_ == arrived_) return std::nullopt;  // nothing on its way to confirm
  if (mark_out_ && !last_overdue) return std::nullopt;
  if (!mark_out_ && !waiting && handed_ - marked_ < limits_.mark_every) return std::nullopt;
  mark_out_ = true;
  marked_ = handed_;
  return marked_;
}

void ReadGate::arrived(std::uint64_t count) {
  arrived_ = std::max(arrived_, std::min(count, handed_));
  // The answer to an earlier mark leaves a later, re-sent one out.
  if (count >= marked_) mark_out_ = false;
}

}  // namespace pellory::shell::plugins
