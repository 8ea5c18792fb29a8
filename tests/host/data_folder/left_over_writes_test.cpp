// The temporary files that writes cut off by a kill leave in the data folder are removed at the
// next start: only ours, by their exact name, beneath the folder, through no link, and never one
// that a write of this run is still using.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lib/file_write.hpp"
#include "support.hpp"

namespace pellory {
namespace {

using testing::present;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Enough writes that a clean-up without the claim on names in use lands between a temporary
// file's naming and its rename a dozen times or more (about one write in seven, measured); the
// run ends by itself.
constexpr int kWrites = 100;

const std::string kLetters16 = "0123456789abcdef";

TEST(LeftOverWrites, OnlyFilesNamedExactlyLikeOurTemporariesGoFromAnyDepth) {
  TempFolder dir;
  const fs::path root = dir / "Pellory";
  const struct {
    std::string path;
    bool removed;
  } cases[] = {
      {".pellory-write-" + kLetters16 + ".tmp", true},
      {"canvases/A/.pellory/cards/.pellory-write-zzzzzzzzzzzzzzzz.tmp", true},
      {"canvases/A/Files/.pellory-write-" + kLetters16 + ".tmp", true},
      {temporary_name(), true},
      {".pellory-write-0123456789abcde.tmp", false},    // one letter short
      {".pellory-write-0123456789abcdefg.tmp", false},  // one letter long
      {".pellory-write-0123456789ABCDEF.tmp", false},   // letters we never make
      {".pellory-write-0123456789abcdef.tmp.md", false},
      {"x.pellory-write-" + kLetters16 + ".tmp", false},
      {"notes.md.tmp", false},
      {"canvases/A/.pellory/cards/card.json", false},
  };
  for (const auto& c : cases)
    write_file(root / c.path, "left");
  // A folder with the name is not a file of ours.
  fs::create_directories(root / "canvases" / (".pellory-write-" + kLetters16 + ".tmp"));

  EXPECT_EQ(remove_left_over_temporaries(root), 4u);
  for (const auto& c : cases)
    EXPECT_EQ(present(root / c.path), !c.removed) << c.path;
  EXPECT_TRUE(present(root / "canvases" / (".pellory-write-" + kLetters16 + ".tmp")));
  EXPECT_EQ(remove_left_over_temporaries(root), 0u) << "nothing is left to remove";
  EXPECT_EQ(remove_left_over_temporaries(dir / "missing"), 0u);
}

TEST(LeftOverWrites, NoLinkIsFollowedOutOfTheFolder) {
  TempFolder dir;
  const fs::path root = dir / "Pellory", outside = dir / "outside";
  const std::string name = ".pellory-write-" + kLetters16 + ".tmp";
  write_file(outside / name, "not ours to remove");
  fs::create_directories(root / "canvases");
  fs::create_directory_symlink(outside, root / "canvases" / "linked");
  fs::create_symlink(outside / name, root / name);  // a link with our name is not our file

  EXPECT_EQ(remove_left_over_temporaries(root), 0u);
  EXPECT_TRUE(present(outside / name));
  EXPECT_TRUE(present(root / name));
}

TEST(LeftOverWrites, ATemporaryFileThatAWriteIsUsingIsLeftToIt) {
  TempFolder dir;
  const fs::path root = dir / "Pellory";
  fs::create_directories(root);
  std::atomic<bool> writing{true};
  int failed = 0;
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      if (!write_whole(root / ("card-" + std::to_string(i % 4) + ".json"), "{}\n")) ++failed;
    }
    writing = false;
  });
  while (writing)
    remove_left_over_temporaries(root);
  writer.join();
  EXPECT_EQ(failed, 0) << "a clean-up took a write's temporary file from under it";
}

}  // namespace
}  // namespace pellory
