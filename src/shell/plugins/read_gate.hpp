#pragma once

// When the asset scheme's streams may hand WebKit their next piece. WebKit reads a scheme's
// answer as fast as the stream gives it and sends each piece on to the page's process with
// nothing to hold the reading back: when the page takes the pieces more slowly than they are
// read (many answers at once, a busy page), they pile up on their way, in this process and in
// the page's. So the streams of one page count the bytes they hand over, and now and then send
// a mark the same way: a request that the page's process answers only once it has taken every
// piece sent before it. When the answer comes, the bytes handed before the mark have arrived.
// Reads go on while the bytes handed and not yet known to have arrived stay within a budget,
// whatever else the process holds.

#include <cstdint>
#include <optional>

namespace pellory::shell::plugins {

struct ReadGateLimits {
  std::uint64_t budget_bytes;  // handed over, or being read, and not yet known to have arrived
  std::uint64_t mark_every;    // bytes handed between two marks while reads go freely
};

// What the asset scheme keeps to: 16 MiB on their way keep a page busy for a second or two on a
// slow machine; a mark every 4 MiB lets the count follow the page closely without asking it
// more than a few dozen times a second.
inline constexpr ReadGateLimits kAssetReadLimits{16ull * 1024 * 1024, 4ull * 1024 * 1024};

class ReadGate {
 public:
  explicit ReadGate(ReadGateLimits limits) : limits_(limits) {}

  // Whether a read of up to `bytes` may start now; when it may, they are counted as on their
  // way until the read has handed what it got.
  bool admit(std::uint64_t bytes);

  // A read admitted for `admitted` bytes has handed `got` of them to WebKit.
  void handed(std::uint64_t admitted, std::uint64_t got);

  // The mark to send now, if one is due: the count of bytes handed so far, which its answer
  // confirms. One mark is out at a time; another is due once `mark_every` bytes more were
  // handed, or as soon as any were while reads wait for the gate (`waiting`). A mark whose
  // answer is overdue (`last_overdue`) is sent again at the present count, in case its answer
  // was lost; whichever answer comes first counts.
  std::optional<std::uint64_t> mark_due(bool waiting, bool last_overdue = false);

  // The answer to the mark sent at `count` came: every byte handed before it has arrived. Also
  // said when the page has gone, since nothing sent to it is held any more.
  void arrived(std::uint64_t count);

  // Bytes being read or handed that are not yet known to have arrived.
  std::uint64_t on_their_way() const { return reading_ + handed_ - arrived_; }

 private:
  ReadGateLimits limits_;
  std::uint64_t reading_ = 0;  // admitted to reads still running
  std::uint64_t handed_ = 0;   // handed to WebKit since the gate was made
  std::uint64_t marked_ = 0;   // the count the last mark was sent at
  std::uint64_t arrived_ = 0;  // the count the last answered mark was sent at
  bool mark_out_ = false;
};

}  // namespace pellory::shell::plugins
