#include "shell/plugins/read_gate.hpp"

#include <algorithm>

namespace pellory::shell::plugins {

bool ReadGate::admit(Clock::time_point now, std::optional<std::uint64_t> resident) {
  if (!resident) return true;
  if (!started_ || now - last_asked_ >= limits_.rest) {
    started_ = true;
    baseline_ = *resident;
    last_admitted_ = now - limits_.trickle;
  }
  last_asked_ = now;
  // Memory the allocator gave back lowers the mark, so the budget is counted from the least.
  baseline_ = std::min(baseline_, *resident);
  if (*resident <= baseline_ + limits_.budget_bytes || now - last_admitted_ >= limits_.trickle) {
    last_admitted_ = now;
    return true;
  }
  return false;
}

}  // namespace pellory::shell::plugins
