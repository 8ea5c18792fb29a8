// A file written whole before it is named: what a failed sync of its folder leaves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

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

class NewFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::refuse_unnamed_files(GetParam()); }
  void TearDown() override { platform::refuse_unnamed_files(false); }
};

INSTANTIATE_TEST_SUITE_P(Platform, NewFileTest, ::testing::Bool(), [](const auto& tested) {
  return tested.param ? "WithoutUnnamedFiles" : "WithUnnamedFiles";
});

// The folder is held by a descriptor that names it without opening it, on which every file
// call works but a sync: the rename lands, and the folder's sync fails after it.
TEST_P(NewFileTest, AFailedFolderSyncKeepsAFileThatReplacedAnotherAndTakesBackANewName) {
  TempFolder dir;
  write_file(dir / "kept.txt", "the old text");
  const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const bool replace : {true, false}) {
    auto created = platform::NewFile::create(folder);
    ASSERT_TRUE(created) << created.error().message;
    platform::NewFile file = std::move(created.value());
    ASSERT_EQ(platform::write_fully(file.fd(), "the new text"), 0);
    const std::string name = replace ? "kept.txt" : "fresh.txt";
    EXPECT_FALSE(file.name(name, replace)) << name;
  }
  EXPECT_EQ(read_file(dir / "kept.txt"), "the new text");
  EXPECT_FALSE(present(dir / "fresh.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left";
  ::close(folder);
}

}  // namespace
}  // namespace pellory
