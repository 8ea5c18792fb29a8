#include "data_folder/paths.hpp"

#include <gtest/gtest.h>

#include "lib/file_write.hpp"
#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::TempFolder;
using testing::write_file;

// root/       the data folder
//   sub/      a folder inside
//   out -> outside/   a link leading out of the folder
//   dangling -> outside/missing/file   a link whose target does not exist yet
//   loop -> loop      a link to itself
// rootling/   a sibling whose name begins with the folder's name
// outside/
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sub");
    fs::create_directories(dir / "rootling");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", root() / "out");
    fs::create_symlink(dir / "outside/missing/file", root() / "dangling");
    fs::create_symlink("loop", root() / "loop");
  }
  fs::path root() const { return dir / "root"; }
  TempFolder dir;
};

TEST_F(PathsTest, IsInsideComparesResolvedComponents) {
  struct Case {
    std::string path;  // relative to the temporary folder
    bool inside;
  } cases[] = {
      {"root/sub", true},
      {"root/sub/new/deeper/file.json", true},  // through the deepest existing ancestor
      {"root/./sub/file", true},
      {"root", false},           // the folder itself is not inside
      {"root/", false},          // nor is it with a trailing slash
      {"rootling/file", false},  // a name that merely begins with the folder's
      {"root/out/file", false},  // a link that leads out of the folder
      {"root/dangling", false},  // a dangling link is judged by where it points
      {"root/sub/../../outside/x", false},
      {"outside/file", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_inside(dir / c.path, root()), c.inside) << c.path;
  }
}

TEST_F(PathsTest, ResolvedKeepsUnresolvablePathsAsGiven) {
  EXPECT_EQ(resolved(root() / "sub"), fs::canonical(root() / "sub"));
  EXPECT_EQ(resolved(root() / "missing/a"), fs::canonical(root()) / "missing/a");
  EXPECT_EQ(resolved(root() / "dangling"), fs::canonical(dir / "outside") / "missing/file");
  EXPECT_EQ(resolved("relative/missing"), fs::path("relative/missing"));
  EXPECT_EQ(resolved(root() / "loop"), root() / "loop");  // a loop never resolves
  EXPECT_TRUE(is_inside(root() / "loop", root()));
}

TEST_F(PathsTest, SamePathFollowsLinksAndIgnoresSpelling) {
  EXPECT_TRUE(same_path(root() / "out", dir / "outside"));
  EXPECT_TRUE(same_path(root() / "sub/", root() / "./sub"));
  EXPECT_TRUE(same_path(root() / "missing", root() / "sub/../missing"));
  EXPECT_FALSE(same_path(root() / "sub", root()));
}

TEST_F(PathsTest, EmptyFolderAndManifest) {
  write_file(root() / "sub/.hidden", "");
  fs::create_directories(dir / "empty");
  write_file(dir / "file", "");
  EXPECT_TRUE(is_empty_dir(dir / "empty"));
  EXPECT_FALSE(is_empty_dir(root() / "sub"));  // a hidden entry counts
  EXPECT_FALSE(is_empty_dir(dir / "missing"));
  EXPECT_FALSE(is_empty_dir(dir / "file"));

  EXPECT_FALSE(holds_data(root()));
  fs::create_directories(root() / "pellory.json");  // a folder of that name is not a manifest
  EXPECT_FALSE(holds_data(root()));
  write_file(dir / "data/pellory.json", "{}");
  EXPECT_TRUE(holds_data(dir / "data"));
}

TEST(TextOfPaths, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // a cut sequence is one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form is two
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_text(fs::path(c.bytes)), c.text) << c.bytes;
    EXPECT_EQ(is_utf8(c.bytes), c.bytes == c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace pellory::data_folder
