#include "lib/path_rules.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/linux/own_process.hpp"
#include "temp_folder.hpp"

namespace pellory::path_rules {
namespace {

using testing::TempFolder;

// folder/          the folder every case asks about
//   sub/           a folder inside
//   in -> sub      a link that stays inside
//   out -> ../outside        a link leading out of the folder
//   dangling -> ../outside/missing/file   a link whose target does not exist yet
//   loop -> loop   a link to itself
// folderling/      a sibling whose name begins with the folder's name
// outside/
// to-folder -> folder        the folder reached through a link
class PathRulesTree {
 public:
  PathRulesTree() {
    fs::create_directories(dir / "folder/sub");
    fs::create_directories(dir / "folderling");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink("sub", dir / "folder/in");
    fs::create_directory_symlink("../outside", dir / "folder/out");
    fs::create_symlink("../outside/missing/file", dir / "folder/dangling");
    fs::create_symlink("loop", dir / "folder/loop");
    fs::create_directory_symlink("folder", dir / "to-folder");
  }
  TempFolder dir;
};

// Each caller asks one of the two questions: the data folder's writes and the data-folder choice
// need a path strictly below the folder; showing a path, restoring a folder and granting reads
// accept the folder itself as well.
struct InsideCase {
  const char* name;
  const char* path;    // relative to the tree
  const char* folder;  // relative to the tree
  FolderItself itself;
  bool inside;
};

// Failures name the case instead of printing its bytes.
void PrintTo(const InsideCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr auto kIn = FolderItself::kInside;
constexpr auto kOut = FolderItself::kOutside;

const InsideCase kInsideCases[] = {
    {"FolderItselfWhenItCounts", "folder", "folder", kIn, true},
    {"FolderItselfWhenItDoesNot", "folder", "folder", kOut, false},
    {"FolderWithTrailingSlash", "folder/", "folder", kOut, false},
    {"FolderReachedThroughALink", "to-folder", "folder", kIn, true},
    {"FolderGivenThroughALink", "folder/sub/x", "to-folder", kOut, true},
    {"ExistingSubfolder", "folder/sub", "folder", kOut, true},
    {"MissingNamesBelowAnExistingAncestor", "folder/sub/new/deeper/file.json", "folder", kOut,
     true},
    {"DotComponent", "folder/./sub/file", "folder", kOut, true},
    {"DoubleSlash", "folder//sub", "folder", kOut, true},
    {"LinkThatStaysInside", "folder/in/x", "folder", kOut, true},
    {"SiblingWhoseNameExtendsTheFolders", "folderling/file", "folder", kIn, false},
    {"LinkThatLeadsOut", "folder/out/file", "folder", kIn, false},
    {"DanglingLinkJudgedByItsTarget", "folder/dangling", "folder", kIn, false},
    {"ParentComponentsLeadingOut", "folder/sub/../../outside/x", "folder", kIn, false},
    {"ParentComponentsStayingInside", "folder/sub/../x", "folder", kOut, true},
    {"LoopKeptAsGiven", "folder/loop", "folder", kOut, true},
    {"FileOutside", "outside/file", "folder", kIn, false},
    {"ParentOfTheFolder", "", "folder", kIn, false},
};

class IsInside : public ::testing::TestWithParam<InsideCase> {
 protected:
  PathRulesTree tree;
};

TEST_P(IsInside, FollowsLinksAndComparesWholeComponents) {
  const InsideCase& c = GetParam();
  EXPECT_EQ(is_inside(tree.dir / c.path, tree.dir / c.folder, c.itself), c.inside);
}

INSTANTIATE_TEST_SUITE_P(PathRules, IsInside, ::testing::ValuesIn(kInsideCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PathRules, LiesWithinComparesResolvedPathsAsGiven) {
  const struct {
    const char* path;
    const char* folder;
    FolderItself itself;
    bool inside;
  } cases[] = {
      {"/a/b/c", "/a/b", kOut, true}, {"/a/b", "/a/b", kIn, true},
      {"/a/b", "/a/b/", kOut, false}, {"/a/bc", "/a/b", kIn, false},
      {"/a", "/a/b", kIn, false},     {"/a/b/c", "/a/b/", kOut, true},
      {"/x/b/c", "/a/b", kIn, false}, {"a/b/c", "/a/b", kIn, false},
      {"/anything", "/", kOut, true}, {"/", "/", kOut, false},
      {"/a/./b", "/a/b", kIn, true},  {"/a/b/..", "/a/b", kOut, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_within(c.path, c.folder, c.itself), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(PathRules, ResolveLinksKeepsUnresolvablePathsAsGiven) {
  PathRulesTree tree;
  const fs::path folder = tree.dir / "folder";
  const fs::path outside = fs::canonical(tree.dir / "outside");
  EXPECT_EQ(resolve_links(folder / "sub"), fs::canonical(folder / "sub"));
  EXPECT_EQ(resolve_links(folder / "missing/a"), fs::canonical(folder) / "missing/a");
  EXPECT_EQ(resolve_links(folder / "dangling"), outside / "missing/file");
  EXPECT_EQ(resolve_links(folder / "out/missing"), outside / "missing");
  EXPECT_EQ(resolve_links("relative/missing"), fs::path("relative/missing"));
  EXPECT_EQ(resolve_links(folder / "loop"), folder / "loop");  // a loop never resolves
}

TEST(PathRules, SameLocationFollowsLinksAndIgnoresSpelling) {
  PathRulesTree tree;
  const fs::path folder = tree.dir / "folder";
  EXPECT_TRUE(same_location(folder / "out", tree.dir / "outside"));
  EXPECT_TRUE(same_location(folder / "sub/", folder / "./sub"));
  EXPECT_TRUE(same_location(folder / "missing", folder / "sub/../missing"));
  EXPECT_TRUE(same_location(tree.dir / "to-folder", folder));
  EXPECT_FALSE(same_location(folder / "sub", folder));
}

TEST(PathRules, ParentComponentsAreWholeNames) {
  const struct {
    std::string_view text;
    bool parent;
  } cases[] = {
      {"/a/../b", true}, {"..", true},      {"/a/..", true},    {"../a", true},
      {"/a/b", false},   {"/a/..b", false}, {"/a/b..", false},  {"/a/.../b", false},
      {"", false},       {"/a/./b", false}, {"/a//../b", true}, {"a\\..\\b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_parent_component(c.text), c.parent) << c.text;
}

TEST(OwnProcess, ExecutableIsThisFileWithoutTheReplacedMark) {
  auto executable = platform::own_executable();
  ASSERT_TRUE(executable.ok()) << executable.error().message;
  EXPECT_TRUE(executable.value().is_absolute());
  EXPECT_TRUE(fs::equivalent(executable.value(), "/proc/self/exe"));

  const std::pair<const char*, const char*> marks[] = {
      {"/opt/pellory/pellory (deleted)", "/opt/pellory/pellory"},
      {"/opt/pellory/pellory", "/opt/pellory/pellory"},
      {"/opt/(deleted)/pellory", "/opt/(deleted)/pellory"},
  };
  for (const auto& [link, path] : marks)
    EXPECT_EQ(platform::without_deleted_mark(link), fs::path(path)) << link;
}

TEST(OwnProcess, ArgumentsStartWithTheProgram) {
  auto arguments = platform::own_arguments();
  ASSERT_TRUE(arguments.ok()) << arguments.error().message;
  ASSERT_FALSE(arguments.value().empty());
  EXPECT_NE(arguments.value().front().find("pellory_data_folder_tests"), std::string::npos);
}

}  // namespace
}  // namespace pellory::path_rules
