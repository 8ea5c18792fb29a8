/*
 * Tests the verdict on one process, the ceiling worked out from a memory limit, and the guard that
 * watches a process per window label and tells of those past the ceiling. The guard is handed its
 * ceiling, a callback and a reader of process memory, so the tests can feed it invented processes.
 * Two tests call directly what they check; the last lets the guard look from its own thread, so
 * what both threads touch there sits under a mutex.
 */
#include "shell/memory_guard.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellory::shell {
namespace {

using platform::ProcessIdentity;
using platform::ProcessMemory;

TEST(MemoryGuard, EndsOnlyTheKnownProcessPastTheCeilingAndForgetsOneThatIsNoLongerIt) {
  constexpr std::uint64_t kCeiling = 400ull << 20;
  const ProcessIdentity known{4242, 9000};
  struct Case {
    const char* what;
    std::optional<ProcessMemory> now;
    GuardVerdict verdict;
  };
  // The ceiling itself is still allowed. Identity outranks size: id 4242 read with 9500 instead of
  // 9000 is forgotten even at twice the ceiling, so a process that merely inherited the id is not
  // ended.
  const Case cases[] = {
      {"well within", ProcessMemory{9000, 60ull << 20}, GuardVerdict::kKeep},
      {"at the ceiling", ProcessMemory{9000, kCeiling}, GuardVerdict::kKeep},
      {"a byte past it", ProcessMemory{9000, kCeiling + 1}, GuardVerdict::kEnd},
      {"far past it", ProcessMemory{9000, 14ull << 30}, GuardVerdict::kEnd},
      {"gone", std::nullopt, GuardVerdict::kForget},
      {"its id given to a later process past the ceiling", ProcessMemory{9500, kCeiling * 2},
       GuardVerdict::kForget},
      {"its id given to a later process within it", ProcessMemory{9500, 1}, GuardVerdict::kForget},
  };
  for (const auto& [what, now, verdict] : cases) {
    EXPECT_EQ(guard_verdict(known, now, kCeiling), verdict) << what;
  }
}

TEST(MemoryGuard, TheCeilingIsTheLimitsKillFractionOfItsMegabytes) {
  MemoryLimit limit = *window_memory_limit(24ull << 30, std::nullopt);
  EXPECT_EQ(ceiling_bytes(limit), 12288ull << 20) << "half of 24 GB, as WebKit is told it";
  // The limit holds 12288 megabytes, so a fraction of 0.5 brings the ceiling down to 6144.
  limit.kill = 0.5;
  EXPECT_EQ(ceiling_bytes(limit), 6144ull << 20);
  EXPECT_EQ(ceiling_bytes(*window_memory_limit(24ull << 30, 400)), 400ull << 20)
      << "a test's lowered ceiling";
}

// A kernel played by the test: each id's process as it stands, or none once it has gone.
struct FakeProcesses {
  // Takes no lock of its own: the threaded test calls it with its mutex already held.
  std::optional<ProcessMemory> read(int pid) const {
    const auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second;
  }
  std::map<int, ProcessMemory> processes;
};

// One call of the guard's callback. The defaulted comparison lets whole lists be compared, so
// order and surplus calls count too.
struct Told {
  std::string label;
  ProcessIdentity process;
  std::uint64_t own_bytes;
  bool operator==(const Told&) const = default;
};

TEST(MemoryGuard, TellsOfEachWindowPastTheCeilingOnceAndNeverOfAProcessNoLongerItsOwn) {
  constexpr std::uint64_t kCeiling = 1000;
  FakeProcesses kernel;
  std::vector<Told> told;
  MemoryGuard guard(
      kCeiling,
      [&told](const std::string& label, const ProcessIdentity& process, std::uint64_t bytes) {
        told.push_back({label, process, bytes});
      },
      [&kernel](int pid) { return kernel.read(pid); });
  // Each id maps to an identifying number and a size in bytes; the number must equal the second
  // one given to watch. All sizes are under 1000, so the first check tells nothing.
  kernel.processes = {{10, {1, 500}}, {20, {2, 900}}, {30, {3, 100}}, {40, {4, 100}}};
  guard.watch("main", ProcessIdentity{10, 1});
  guard.watch("card-a", ProcessIdentity{20, 2});
  guard.watch("card-b", ProcessIdentity{30, 3});
  guard.watch("pad-focus", ProcessIdentity{40, 4});
  guard.check();
  EXPECT_TRUE(told.empty());

  kernel.processes[10] = {1, 1500};  // main grew past the ceiling
  kernel.processes.erase(20);        // card-a's process went
  kernel.processes[30] = {7, 5000};  // card-b's id now names a later process, past the ceiling
  guard.check();
  EXPECT_EQ(told, (std::vector<Told>{{"main", {10, 1}, 1500}}));
  guard.check();
  EXPECT_EQ(told.size(), 1u) << "told once, while the window ends it";

  // Loaded again, each window's new process is watched anew.
  kernel.processes[11] = {5, 2000};
  kernel.processes[21] = {6, 3000};
  // Watching a label again replaces its process and lets it be told of anew, hence the second
  // entry for main.
  guard.watch("main", ProcessIdentity{11, 5});
  guard.watch("card-a", ProcessIdentity{21, 6});
  // Without a process the label is no longer watched: id 40 keeps its number 4 and grows to 9999,
  // yet is not told of.
  guard.watch("pad-focus", std::nullopt);  // its window went
  kernel.processes[40] = {4, 9999};
  guard.check();
  // Within one check card-a comes before main, though main was watched first.
  EXPECT_EQ(told,
            (std::vector<Told>{
                {"main", {10, 1}, 1500}, {"card-a", {21, 6}, 3000}, {"main", {11, 5}, 2000}}));
}

TEST(MemoryGuard, LooksEveryIntervalOnAThreadOfItsOwnUntilStopped) {
  // Guards looks, told, off_the_caller and the kernel's map. The callback and the reader each lock
  // it, so neither may run while its own thread holds it.
  std::mutex mutex;
  std::condition_variable changed;
  FakeProcesses kernel;
  kernel.processes = {{10, {1, 100}}};
  int looks = 0;
  std::vector<std::string> told;
  const auto caller = std::this_thread::get_id();
  bool off_the_caller = true;
  auto guard = std::make_unique<MemoryGuard>(
      1000,
      [&](const std::string& label, const ProcessIdentity&, std::uint64_t) {
        const std::lock_guard lock(mutex);
        told.push_back(label);
        changed.notify_all();
      },
      [&](int pid) {
        const std::lock_guard lock(mutex);
        // Once false it stays false. It must be tested before the caller's own check() below,
        // which reads on this thread.
        off_the_caller = off_the_caller && std::this_thread::get_id() != caller;
        ++looks;
        changed.notify_all();
        return kernel.read(pid);
      });
  guard->watch("main", ProcessIdentity{10, 1});
  guard->run_every(std::chrono::milliseconds(1));
  {
    std::unique_lock lock(mutex);
    // Waiting releases the mutex, without which the guard's thread could not finish a read.
    changed.wait(lock, [&] { return looks >= 3; });
    EXPECT_TRUE(told.empty());
    kernel.processes[10].own_bytes = 1001;
    changed.wait(lock, [&] { return !told.empty(); });
    EXPECT_EQ(told, std::vector<std::string>{"main"});
    EXPECT_TRUE(off_the_caller);
  }

  // The block above had to end first: a look under way needs the mutex to finish, and stop waits
  // for that look.
  guard->stop();  // returns once no look is under way: none comes after it
  // Main was already told of, so it is watched anew to give the check below a process to read.
  guard->watch("main", ProcessIdentity{10, 1});
  int seen = 0;
  {
    const std::lock_guard lock(mutex);
    seen = looks;
  }
  guard->check();  // a look of the caller's own still works: the only one counted from here
  const std::lock_guard lock(mutex);
  EXPECT_EQ(looks, seen + 1);
}

}  // namespace
}  // namespace pellory::shell
