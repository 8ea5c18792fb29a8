// A folder inside the data folder is swapped for a link to the outside, over and over, while
// every kind of write runs into it: no write may land outside, whichever moment the swap hits.

#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "storage/data_writes.hpp"
#include "support.hpp"

namespace pellory::storage {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Fixed counts, so the run ends by itself; enough that swaps hit every step of every write.
constexpr int kSwaps = 20000;
constexpr int kWrites = 4000;

std::vector<std::string> entries_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).native());
  return names;
}

TEST(WriteRace, ALinkSwappedInDuringWritesNeverLeadsOutside) {
  TempFolder dir;
  const fs::path root = dir / "root", outside = dir / "outside";
  write_file(outside / "kept.json", "outside");
  fs::create_directories(root / "swap");
  fs::create_directory_symlink(outside, root / "other");
  data_folder::DataFolder state;
  state.place(root);

  std::atomic<bool> started{false};
  std::thread swapper([&] {
    started = true;
    for (int i = 0; i < kSwaps; ++i) {
      // One step: "swap" is the folder or the link, never missing.
      ::renameat2(AT_FDCWD, (root / "swap").c_str(), AT_FDCWD, (root / "other").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  while (!started)
    std::this_thread::yield();

  const std::string in = (root / "swap").native();
  int landed = 0;
  for (int i = 0; i < kWrites; ++i) {
    const std::string n = std::to_string(i % 8);
    Result<void> result;
    switch (i % 5) {
      case 0:
        result = write_data_text(state, "main", in + "/w" + n + ".json", "{}");
        break;
      case 1:
        result = append_data_text(state, "main", in + "/log.jsonl", "{}\n");
        break;
      case 2:
        result = write_data_bytes(state, "main", BytesRequest{"b", in + "/p" + n});
        break;
      case 3:
        result = write_data_text(state, "main", in + "/d" + n + "/deeper/x.md", "x");
        break;
      default:
        result = remove_data_path(state, "main", in + "/w" + n + ".json");
        break;
    }
    landed += result ? 1 : 0;
  }
  swapper.join();

  const std::vector<std::string> found = entries_below(outside);
  EXPECT_EQ(found, std::vector<std::string>{"kept.json"});
  EXPECT_EQ(testing::read_file(outside / "kept.json"), "outside");
  std::printf("write race: %d swaps, %d writes, %d landed inside, %d refused, %zu outside\n",
              kSwaps, kWrites, landed, kWrites - landed, found.size() - 1);
}

}  // namespace
}  // namespace pellory::storage
