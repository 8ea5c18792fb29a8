#pragma once

// The host's own guard over the windows' ceiling. WebKit's check of a web process runs on that
// process's main thread, so a page that grows without ever yielding it (a loop, one long script)
// passes the ceiling unchecked for as long as it runs. The guard reads, every
// kWindowGuardInterval on a thread of its own, the memory each window's web process
// holds of its own from the kernel, and tells of one past the ceiling whatever its page is
// doing; the window then ends it and loads its page again as after WebKit's own end for memory
// (page_revival.hpp).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/child_processes.hpp"
#include "shell/memory_limits.hpp"

namespace pellory::shell {

// A process is read in some tens of microseconds and the page is not asked anything, so the
// guard may look often: a page that grows a gigabyte a second is ended within a gigabyte or two
// of the ceiling, which the other half of the machine's memory has room for. It looks from a
// thread of its own that wakes once a look: waking a thread is most of what a look costs (a
// timer of the shell's runtime wakes two of its threads a look, and a turn of the windows' main
// loop costs more still), so an idle application's guard costs about as much as one wake a
// second.
inline constexpr std::chrono::seconds kWindowGuardInterval{1};

// The memory past which a window's web process is ended: the limit's kill fraction of its
// megabytes, as WebKit counts them.
std::uint64_t ceiling_bytes(const MemoryLimit& limit);

enum class GuardVerdict {
  kKeep,    // within the ceiling (at it included, as WebKit's own check keeps it)
  kEnd,     // past it: the window's web process is ended
  kForget,  // the process known is gone, or its id belongs to another now: nothing is ended
};

// What becomes of the window's web process `known`, given what the kernel says of its id now
// (nothing once it has gone).
GuardVerdict guard_verdict(const platform::ProcessIdentity& known,
                           const std::optional<platform::ProcessMemory>& now,
                           std::uint64_t ceiling);

class MemoryGuard {
 public:
  using Reader = std::function<std::optional<platform::ProcessMemory>(int pid)>;
  // A window's process is past the ceiling, holding `own_bytes`; called on the guard's thread,
  // once for each process.
  using PastCeiling = std::function<void(
      const std::string& label, const platform::ProcessIdentity& process, std::uint64_t own_bytes)>;

  MemoryGuard(std::uint64_t ceiling, PastCeiling past, Reader read = platform::process_memory);
  ~MemoryGuard();  // stops looking, as stop() does
  MemoryGuard(const MemoryGuard&) = delete;
  MemoryGuard& operator=(const MemoryGuard&) = delete;

  // Any thread. The window's web process is `process` now; nothing forgets the window.
  void watch(const std::string& label, std::optional<platform::ProcessIdentity> process);
  // One look at every process watched: those past the ceiling are told of and no longer
  // watched, those that went or whose id was given to another are forgotten.
  void check();
  // Looks every `interval`, on a thread of the guard's own, until `stop`; once only.
  void run_every(std::chrono::milliseconds interval);
  // Waits for a look under way to end; none comes after. Not from `PastCeiling`.
  void stop();

  std::uint64_t ceiling() const { return ceiling_; }

 private:
  const std::uint64_t ceiling_;
  PastCeiling past_;
  Reader read_;
  std::mutex mutex_;  // guards `watched_` and `stopped_`, only to read or change them
  std::map<std::string, platform::ProcessIdentity, std::less<>> watched_;
  bool stopped_ = false;
  std::condition_variable wake_;  // told of `stopped_`
  std::thread looker_;
};

}  // namespace pellory::shell
