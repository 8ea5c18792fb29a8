// The open beneath a granted folder: whatever lies on the way when the open happens (a link
// swapped in after the check, a ".." component), nothing outside the folder is opened.

#include "shell/plugins/confined_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/file_calls.hpp"
#include "scope_fixture.hpp"

namespace pellory::shell::plugins {
namespace {

using testing::ScopeFixture;

// The file's first bytes, up to a small bound.
std::string head_of(int fd) {
  std::string bytes(64, '\0');
  const auto got = platform::read_some(fd, bytes.data(), bytes.size());
  bytes.resize(got ? got.value : 0);
  return bytes;
}

TEST(OpenInRoot, OpensOnlyWhatLiesBeneathTheRoot) {
  ScopeFixture fixture;
  const struct {
    const char* name;
    std::string relative;  // beneath data/, as a resolved path would hold it after a swap
    OpenAs kind;
    std::string expected;  // the file's bytes, or the error
    bool ok;
  } cases[] = {
      {"file", "a.txt", OpenAs::kFile, "inside", true},
      {"file in a dotted folder", ".hidden/x.txt", OpenAs::kFile, "dotted folder", true},
      {"link that leads out", "link-out", OpenAs::kFile, "forbidden path: page", false},
      {"link inside, followed by none", "link-in", OpenAs::kFile, "forbidden path: page", false},
      {"folder link on the way", "dir-out/secret.txt", OpenAs::kFile, "forbidden path: page",
       false},
      {"link opened for metadata", "link-out", OpenAs::kAny, "forbidden path: page", false},
      {"link opened as a folder", "dir-out", OpenAs::kFolder, "forbidden path: page", false},
      {"parent component", "../outside/secret.txt", OpenAs::kFile, "forbidden path: page", false},
      {"missing file", "nothing.txt", OpenAs::kFile, "No such file or directory (os error 2)",
       false},
      {"folder read as a file", "sub", OpenAs::kFile, "Is a directory (os error 21)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_in_root(fixture.data(), fixture.data() / c.relative, c.kind, "page");
    ASSERT_EQ(opened.ok(), c.ok) << (opened.ok() ? "" : opened.error().message);
    if (c.ok) {
      EXPECT_EQ(head_of(opened.value().get()), c.expected);
    } else {
      EXPECT_EQ(opened.error().message, c.expected);
    }
  }
}

// Links the check resolves are opened at their targets; a loop of links answers as a plain open
// does; a link leading out stays refused.
TEST(OpenConfined, LinksInsideAreFollowedAndLoopsKeepTheSystemsWords) {
  ScopeFixture fixture;
  std::filesystem::create_symlink("loop", fixture.data() / "loop");
  const struct {
    const char* path;
    std::string expected;  // the file's bytes, or the error
    bool ok;
  } cases[] = {
      {"data/link-in", "inside", true},
      {"data/loop", "Too many levels of symbolic links (os error 40)", false},
      {"data/link-out", "forbidden path: ", false},
      {"data/dir-out/secret.txt", "forbidden path: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = open_confined(fixture.scope, fixture.at(c.path), OpenAs::kFile);
    ASSERT_EQ(opened.ok(), c.ok) << (opened.ok() ? "" : opened.error().message);
    if (c.ok) {
      EXPECT_EQ(head_of(opened.value().get()), c.expected);
    } else if (c.expected.starts_with(kForbiddenPathText)) {
      EXPECT_EQ(opened.error().message, c.expected + fixture.at(c.path));
    } else {
      EXPECT_EQ(opened.error().message, c.expected);
    }
  }
}

TEST(OpenInRoot, TheRootItselfOpensAsAFolder) {
  ScopeFixture fixture;
  auto opened = open_in_root(fixture.data(), fixture.data(), OpenAs::kFolder, "page");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const auto facts = platform::file_facts(opened.value().get());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts.value.kind, platform::FileKind::kFolder);
}

}  // namespace
}  // namespace pellory::shell::plugins
