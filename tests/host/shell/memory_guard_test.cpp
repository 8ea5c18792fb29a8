#include "shell/memory_guard.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <map>
#include <optional>
#include <string>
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
  limit.kill = 0.5;
  EXPECT_EQ(ceiling_bytes(limit), 6144ull << 20);
  EXPECT_EQ(ceiling_bytes(*window_memory_limit(24ull << 30, 400)), 400ull << 20)
      << "a test's lowered ceiling";
}

// A kernel played by the test: each id's process as it stands, or none once it has gone.
struct FakeProcesses {
  std::optional<ProcessMemory> read(int pid) const {
    const auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second;
  }
  std::map<int, ProcessMemory> processes;
};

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
  guard.watch("main", ProcessIdentity{11, 5});
  guard.watch("card-a", ProcessIdentity{21, 6});
  guard.watch("pad-focus", std::nullopt);  // its window went
  kernel.processes[40] = {4, 9999};
  guard.check();
  EXPECT_EQ(told,
            (std::vector<Told>{
                {"main", {10, 1}, 1500}, {"card-a", {21, 6}, 3000}, {"main", {11, 5}, 2000}}));
}

TEST(MemoryGuard, LooksEveryIntervalOnTheRuntimeUntilStopped) {
  asio::io_context io;
  FakeProcesses kernel;
  kernel.processes = {{10, {1, 100}}};
  int looks = 0;
  std::vector<std::string> told;
  auto guard = std::make_shared<MemoryGuard>(
      1000,
      [&told](const std::string& label, const ProcessIdentity&, std::uint64_t) {
        told.push_back(label);
      },
      [&kernel, &looks](int pid) {
        ++looks;
        return kernel.read(pid);
      });
  guard->watch("main", ProcessIdentity{10, 1});
  guard->run_every(io, std::chrono::milliseconds(1));
  while (looks < 3)
    io.run_one();
  EXPECT_TRUE(told.empty());
  kernel.processes[10].own_bytes = 1001;
  while (told.empty())
    io.run_one();
  EXPECT_EQ(told, std::vector<std::string>{"main"});

  guard->stop();
  guard->watch("main", ProcessIdentity{10, 1});
  const int seen = looks;
  io.run();  // returns once nothing is left to wait for: the timer no longer re-arms
  EXPECT_EQ(looks, seen);
}

}  // namespace
}  // namespace pellory::shell
