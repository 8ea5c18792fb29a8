#include "data_folder/paths.hpp"

#include <gtest/gtest.h>

#include "lib/file_write.hpp"
#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::TempFolder;
using testing::write_file;

// root/sub/   a data folder with a folder inside
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root() / "sub"); }
  fs::path root() const { return dir / "root"; }
  TempFolder dir;
};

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

// Long runs of ASCII are passed over a word at a time: a bad or cut sequence is found at its
// offset wherever it falls in the run, and good ones between runs pass.
TEST(TextOfPaths, MalformedUtf8IsFoundAnywhereInALongText) {
  const std::string ascii(40, 'a');
  for (const std::string bad : {"\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80"}) {
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      const std::string text = ascii.substr(0, at) + bad + ascii.substr(at);
      EXPECT_EQ(first_invalid_utf8(text), at) << at;
    }
    EXPECT_EQ(first_invalid_utf8(ascii + bad), ascii.size());
  }
  const std::string good = ascii + "\xC3\xA9" + ascii + "\xF0\x9F\x98\x80" + ascii + "\xE2\x98\x83";
  EXPECT_EQ(first_invalid_utf8(good), std::nullopt);
  EXPECT_TRUE(is_utf8(ascii.substr(0, 7)));
}

}  // namespace
}  // namespace pellory::data_folder
