#pragma once

// When the asset scheme's streams may hand WebKit their next piece. WebKit reads a scheme's
// answer as fast as the stream gives it and queues every piece for the thread that sends it on
// to the web process, with nothing to hold the reading back: when the page takes the pieces
// more slowly than they are read (many answers at once, a busy page), that queue grows in this
// process. The one sign of how far it has drained is this process's resident memory, so reads
// go on while it stays within a budget above where it stood when the reading began, and only
// a trickle goes while it is above (memory that grew for another reason slows the reads
// without stopping them).

#include <chrono>
#include <cstdint>
#include <optional>

namespace pellory::shell::plugins {

struct ReadGateLimits {
  std::uint64_t budget_bytes;         // growth of resident memory the reads may cause
  std::chrono::milliseconds rest;     // a read asked after this long without any starts afresh
  std::chrono::milliseconds trickle;  // while over the budget, one read goes this often
};

// What the asset scheme keeps to: a queue of 16 MiB keeps WebKit's sending thread busy for a
// second or two on a slow machine; a trickle of one 8 KiB piece every 20 ms is 400 KiB a second.
inline constexpr ReadGateLimits kAssetReadLimits{
    16ull * 1024 * 1024, std::chrono::milliseconds(1000), std::chrono::milliseconds(20)};

class ReadGate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReadGate(ReadGateLimits limits) : limits_(limits) {}

  // Whether one more read may go at `now`, the process holding `resident` bytes (nothing when
  // that cannot be known: the reads then go unchecked).
  bool admit(Clock::time_point now, std::optional<std::uint64_t> resident);

 private:
  ReadGateLimits limits_;
  bool started_ = false;
  Clock::time_point last_asked_{};
  Clock::time_point last_admitted_{};
  std::uint64_t baseline_ = 0;  // the lowest resident memory seen since the reading began
};

}  // namespace pellory::shell::plugins
