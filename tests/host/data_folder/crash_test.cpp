// A process killed in the middle of a stream of large whole-file writes leaves every target
// either as it was or as newly written, never cut off.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "lib/file_write.hpp"
#include "support.hpp"

namespace pellory {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

constexpr int kTargets = 4;
constexpr int kRounds = 6;
// Large enough that a write takes several system calls and the kill often lands inside one.
constexpr size_t kPadding = 4 * 1024 * 1024;

std::string document(int generation) {
  nlohmann::json json;
  json["generation"] = generation;
  json["padding"] = std::string(kPadding + generation % 7, 'x');
  return json.dump(2) + "\n";
}

[[noreturn]] void write_forever(const fs::path& folder) {
  for (int generation = 0;; ++generation) {
    const fs::path target = folder / ("canvas-" + std::to_string(generation % kTargets) + ".json");
    if (!write_whole(target, document(generation))) _exit(2);
  }
}

TEST(Crash, EveryTargetParsesWholeAfterSigkill) {
  TempFolder dir;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(30, 300);
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) write_forever(dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    for (int target = 0; target < kTargets; ++target) {
      const fs::path path = dir / ("canvas-" + std::to_string(target) + ".json");
      if (!testing::present(path)) continue;  // not written yet in this run
      const auto json = nlohmann::json::parse(testing::read_file(path), nullptr, false);
      ASSERT_FALSE(json.is_discarded()) << path << " is cut off after round " << round;
      const int generation = json["generation"];
      EXPECT_EQ(generation % kTargets, target);
      EXPECT_EQ(json["padding"].get<std::string>().size(), kPadding + generation % 7);
    }
  }
}

}  // namespace
}  // namespace pellory
