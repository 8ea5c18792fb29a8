/*
 * Checks which paths a `ReadScope` lets a page read, using real files and links in a temporary
 * tree. Folders are granted with `allow`, and `confine` then accepts a path or gives an error
 * whose opening words tell the reason. The cases show that links are followed before a path is
 * compared with the grants, while a ".." is refused as written. One test goes on through
 * `fs_read_text_file`, to show that an accepted path can really be read.
 */
#include "shell/plugins/read_scope.hpp"

#include <gtest/gtest.h>

#include "lib/path_rules.hpp"
#include "scope_fixture.hpp"
#include "shell/plugins/fs_commands.hpp"

namespace pellory::shell::plugins {
namespace {

using testing::ScopeFixture;

struct ConfineCase {
  const char* name;
  std::string path;  // relative to the fixture's root unless absolute_text is set
  bool allowed;
  // Looked at only for refused cases; left empty, it would match any error.
  const char* error_start = "";
};

TEST(ReadScope, ConfinesPagePathsToGrantedFolders) {
  ScopeFixture fixture;
  // Judged by where it points: a file made there later must not become readable through it.
  std::filesystem::create_symlink("../outside/later.txt", fixture.data() / "dangling-out");
  // "data/sub/../a.txt" leads back to a granted file and is refused all the same, for the ".."
  // itself. "data-sibling" begins with the letters of "data", so comparing plain text prefixes
  // would let it in.
  const ConfineCase cases[] = {
      {"file inside", "data/a.txt", true},
      {"the granted folder itself", "data", true},
      {"dotfile inside", "data/.dot.json", true},
      {"file in a dotted folder", "data/.hidden/x.txt", true},
      {"link that stays inside", "data/link-in", true},
      {"missing file inside", "data/nothing.txt", true},
      {"parent component back inside", "data/sub/../a.txt", false, "the path holds a \"..\""},
      {"parent component leading out", "data/../outside/secret.txt", false, "the path holds"},
      {"link to a file outside", "data/link-out", false, "forbidden path"},
      {"link to a folder outside", "data/dir-out/secret.txt", false, "forbidden path"},
      {"dangling link leading out", "data/dangling-out", false, "forbidden path"},
      {"sibling whose name extends the folder's", "data-sibling/x.txt", false, "forbidden path"},
      {"file outside", "outside/secret.txt", false, "forbidden path"},
  };
  for (const auto& c : cases) {
    auto confined = fixture.scope.confine(fixture.at(c.path));
    EXPECT_EQ(confined.ok(), c.allowed) << c.name;
    // A path accepted by mistake has no error to read; the check above has already reported it,
    // and the loop goes on to the other cases.
    if (!c.allowed && !confined.ok()) {
      EXPECT_TRUE(confined.error().message.starts_with(c.error_start))
          << c.name << ": " << confined.error().message;
    }
  }
}

TEST(ReadScope, RefusesMalformedPaths) {
  ScopeFixture fixture;
  // A C call would stop at the NUL and see the readable "data/a.txt", so the path must be refused
  // for the NUL. The string is built with a count because a literal would end there.
  const std::string with_nul = fixture.at("data/a.txt") + std::string(1, '\0') + "x";
  const std::pair<std::string, std::string_view> cases[] = {
      {with_nul, path_rules::kNulInPathText},
      {"data/a.txt", kNotAbsoluteText},
      {"", kNotAbsoluteText},
  };
  for (const auto& [path, error] : cases) {
    auto confined = fixture.scope.confine(path);
    ASSERT_FALSE(confined.ok()) << path;
    EXPECT_TRUE(confined.error().message.starts_with(error)) << confined.error().message;
  }
}

TEST(ReadScope, EmptyScopeRefusesEverything) {
  ScopeFixture fixture;
  ReadScope empty;
  for (const char* path : {"data/a.txt", "data", "outside/secret.txt"}) {
    EXPECT_FALSE(empty.confine(fixture.at(path)).ok()) << path;
  }
  // With no folder granted, even the root directory is refused.
  EXPECT_FALSE(empty.confine("/").ok());
}

TEST(ReadScope, FolderGrantedBeforeItExistsIsReadableOnceMade) {
  ScopeFixture fixture;
  ReadScope scope;
  const auto later = fixture.root() / "later";
  // The grant has to come before the write below, which makes the folder; `allow` succeeds for a
  // path that does not exist yet.
  ASSERT_TRUE(scope.allow(later).ok());
  testing::write_file(later / "n.txt", "made");
  Call call;
  call.args = {{"path", (later / "n.txt").string()}};
  auto text = fs_read_text_file(scope, call);
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text.value(), "made");
}

TEST(ReadScope, GrantedFolderReachedThroughALinkIsMatchedResolved) {
  ScopeFixture fixture;
  std::filesystem::create_directory_symlink(fixture.data(), fixture.root() / "data-link");
  ReadScope scope;
  // Only the link is granted, yet the file is accepted both by its real path and through the link,
  // since both resolve to the same place.
  ASSERT_TRUE(scope.allow(fixture.root() / "data-link").ok());
  EXPECT_TRUE(scope.confine(fixture.at("data/a.txt")).ok());
  EXPECT_TRUE(scope.confine(fixture.at("data-link/a.txt")).ok());
  EXPECT_FALSE(scope.confine(fixture.at("outside/secret.txt")).ok());
}

}  // namespace
}  // namespace pellory::shell::plugins
