// The temporary files that writes cut off by a kill leave in the data folder are removed at the
// next start: only ours, by their exact name, beneath the folder, through no link, and never one
// that a write of this run is still using.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lib/file_write.hpp"
#include "platform/linux/beneath.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/file_copy.hpp"
#include "support.hpp"

namespace pellory {
namespace {

using testing::present;
using testing::read_file;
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

// On a file system with unnamed files (most) and on one without them (FAT, exFAT, some
// network file systems), where every write goes through a named temporary file.
class WithAndWithoutUnnamedFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::refuse_unnamed_files(GetParam()); }
  void TearDown() override { platform::refuse_unnamed_files(false); }
};

INSTANTIATE_TEST_SUITE_P(LeftOverWrites, WithAndWithoutUnnamedFiles, ::testing::Bool(),
                         [](const auto& tested) {
                           return tested.param ? "WithoutUnnamedFiles" : "WithUnnamedFiles";
                         });

TEST_P(WithAndWithoutUnnamedFiles, ATemporaryFileThatAWriteIsUsingIsLeftToIt) {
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

// A copy of a dropped file runs for as long as the file is large; a clean-up of the start that
// runs meanwhile (as it does beside the first copies of a run) leaves its temporary file be.
TEST_P(WithAndWithoutUnnamedFiles, ACopyUnderWayKeepsItsTemporaryFile) {
  TempFolder dir;
  const fs::path root = dir / "Pellory";
  const fs::path files = root / "canvases/c/Files";
  fs::create_directories(files);
  const std::string bytes(platform::kCopyPieceBytes + 1, 'x');  // two pieces
  write_file(dir / "talk.mp4", bytes);
  auto source = platform::open_path(dir / "talk.mp4", platform::OpenFlags::kRead);
  auto folder = platform::open_path(files, platform::OpenFlags::kFolder);
  ASSERT_TRUE(source && folder);
  std::size_t temporaries = 0;
  const platform::CopyWatch watch{.progress = [&](std::uint64_t, std::uint64_t) {
    for (const auto& entry : fs::directory_iterator(files))
      temporaries += is_temporary_name(entry.path().filename().native()) ? 1 : 0;
    remove_left_over_temporaries(root);
  }};
  auto copied = platform::copy_file_into(source.value.get(), folder.value.get(), "talk.mp4", watch);
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(read_file(files / "talk.mp4"), bytes);
  EXPECT_EQ(temporaries, GetParam() ? 2u : 0u) << "the copy went the way of its file system";
  EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pellory
