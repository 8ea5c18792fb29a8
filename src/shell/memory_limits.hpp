#pragma once

// How much memory WebKit lets a web process use before it ends it: WebKit checks each web
// process of a web context every poll interval, has it release what it can spare once it uses
// a fraction of its limit (a conservative one, then a strict one), and ends it, telling the
// window so, once it still uses more than the kill fraction. Without a kill fraction WebKit
// never ends a process, and one that keeps growing is left to the kernel's out-of-memory
// killer, which may pick any process of the desktop. WebKit's check runs on the process's main
// thread, so it waits while a page holds it; the windows' ceiling is also kept from outside
// their processes (memory_guard.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::shell {

struct MemoryLimit {
  std::uint64_t limit_mb = 0;
  double conservative = 0;  // fractions of the limit, each below the next
  double strict = 0;
  double kill = 0;
  double poll_seconds = 0;
};

// The user's windows (the main one, popped-out cards, the Focus pad) share one web context, and
// each of their web processes may use this share of the machine's memory. The largest honest use
// measured (a canvas of 5000 cards, a 300-page PDF open in the reader, a long recording playing)
// stays far below it on any machine that runs the application, and the rest of the desktop keeps
// the other half.
inline constexpr double kWindowShareOfMachine = 0.5;
// Releasing memory costs a collection of the page's garbage and its caches, done at each poll
// while the process stays above the fraction; honest use stays below both, so that only a
// process on its way to the ceiling pays it.
inline constexpr double kWindowConservative = 0.8;
inline constexpr double kWindowStrict = 0.9;
inline constexpr double kWindowKill = 1.0;
// Each check makes the web process read its whole memory map (/proc/self/smaps, a megabyte and
// some 20 to 40 ms of its main thread on a large canvas), which is the window's only work while
// nobody touches it: once a second it cost an untouched window 17 times the CPU of a bare view
// and stalled a still 5,000-card canvas once a second; every 30 s it costs no more than the bare
// view's own (every 10 s, 5.7 times; every 20 s, 1.8 times). Documents are read outside the
// windows, so what passes the ceiling here is a road nobody foresaw: the host's guard ends it
// within seconds, and this check has the page release what it can spare on its way there.
inline constexpr double kWindowPollSeconds = 30.0;

// A test run may lower the windows' ceiling to this many megabytes (test_setting).
inline constexpr const char* kWindowCeilingVariable = "PELLORY_TEST_WINDOW_MEMORY_MB";

// A positive whole number of megabytes from a setting's text; nothing for anything else.
std::optional<std::uint64_t> megabytes_setting(const std::optional<std::string>& text);

// The windows' limit on a machine of `machine_bytes` (nothing when it is not known: WebKit's
// own defaults then, which never end a process), lowered to `test_mb` when a test asks.
std::optional<MemoryLimit> window_memory_limit(std::optional<std::uint64_t> machine_bytes,
                                               std::optional<std::uint64_t> test_mb);

}  // namespace pellory::shell
