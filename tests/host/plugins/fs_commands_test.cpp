/*
 * Exercises the file commands against real files, directories, links and pipes. Nearly every test
 * builds its own ScopeFixture, adds the files it needs, wraps the arguments in a Call and hands it
 * with the fixture's scope straight to the command function, with no dispatcher between. The
 * answer holds either a JSON value or an error, whose message is compared in full or by its fixed
 * beginning. Limits are also tested one level down, through read_all, read_text_files and
 * read_folder_texts, which take the limit as an argument, so a few bytes are enough to reach it.
 */
#include "shell/plugins/fs_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "scope_fixture.hpp"
#include "shell/plugins/confined_file.hpp"

namespace pellory::shell::plugins {
namespace {

using nlohmann::json;
using testing::ScopeFixture;

// Takes whatever arguments a test wants, including missing or wrongly typed ones. The command name
// is a filler: the tests call the functions directly, so it does not choose which one runs.
Call path_call(json args) {
  Call call;
  call.command = "fs.test";
  call.args = std::move(args);
  return call;
}

// The double braces matter: nlohmann::json turns a list of pairs that each start with a string
// into an object, here {"path": ...}.
Call at(const ScopeFixture& fixture, const std::string& relative) {
  return path_call({{"path", fixture.at(relative)}});
}

TEST(FsCommands, ReadTextFileAnswersTextAndTheFrontEndsMissingFileWords) {
  ScopeFixture fixture;
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffb" would
  // be one oversized escape. The byte FF never occurs in UTF-8; the read still succeeds and puts
  // U+FFFD (EF BF BD) in its place.
  testing::write_file(fixture.data() / "bad.txt",
                      "a\xff"
                      "b");
  // The three failures are distinct Linux errno values: a missing name gives 2, a path that goes
  // on through a regular file gives 20, and reading a folder gives 21.
  const struct {
    const char* path;
    bool ok;
    std::string expected;  // the text, or the error
  } cases[] = {
      {"data/a.txt", true, "inside"},
      {"data/.dot.json", true, "{}"},
      {"data/link-in", true, "inside"},
      {"data/bad.txt", true,
       "a\xEF\xBF\xBD"
       "b"},
      {"data/missing.txt", false, "No such file or directory (os error 2)"},
      {"data/a.txt/x", false, "Not a directory (os error 20)"},
      {"data/sub", false, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto text = fs_read_text_file(fixture.scope, at(fixture, c.path));
    // This must be an ASSERT: the next line takes value() or error() according to c.ok, which is
    // only right once the outcome is known to match.
    ASSERT_EQ(text.ok(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? text.value().get<std::string>() : text.error().message, c.expected) << c.path;
  }
}

// A pipe nobody writes to would hold a plain read for ever; it is refused at once.
TEST(FsCommands, ReadsTakeRegularFilesOnlyAndNeverWait) {
  ScopeFixture fixture;
  ASSERT_EQ(::mkfifo((fixture.data() / "canvas.json").c_str(), 0600), 0);
  for (auto command : {fs_read_text_file, fs_read_file}) {
    // Opening a pipe for reading normally blocks until a writer comes, so a command that lost its
    // check would hang here instead of failing an expectation.
    auto answer = command(fixture.scope, at(fixture, "data/canvas.json"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, kNotAFileText);
  }
  // Only reading is refused. The pipe still exists, and its stat succeeds and reports that it is
  // no regular file.
  EXPECT_EQ(fs_exists(fixture.scope, at(fixture, "data/canvas.json")).value(), true);
  EXPECT_EQ(fs_stat(fixture.scope, at(fixture, "data/canvas.json")).value()["isFile"], false);
}

TEST(FsCommands, ReadsRefuseWhatLiesOutsideTheScope) {
  ScopeFixture fixture;
  // All five commands share one signature, so one loop covers them. Even fs_exists must fail here:
  // answering false would pass a forbidden path off as an absent one.
  for (auto command : {fs_read_text_file, fs_read_file, fs_stat, fs_read_dir, fs_exists}) {
    for (const char* path : {"data/link-out", "outside/secret.txt", "data/dir-out"}) {
      auto answer = command(fixture.scope, at(fixture, path));
      ASSERT_FALSE(answer.ok()) << path;
      EXPECT_TRUE(answer.error().message.starts_with(kForbiddenPathText)) << path;
    }
  }
}

TEST(FsCommands, ExistsIsFalseOnlyForAbsence) {
  ScopeFixture fixture;
  EXPECT_EQ(fs_exists(fixture.scope, at(fixture, "data/a.txt")).value(), true);
  EXPECT_EQ(fs_exists(fixture.scope, at(fixture, "data/.hidden")).value(), true);
  EXPECT_EQ(fs_exists(fixture.scope, at(fixture, "data/none")).value(), false);
  // Reading through a regular file is error 20 rather than 2, yet for this command both count as
  // absence.
  EXPECT_EQ(fs_exists(fixture.scope, at(fixture, "data/a.txt/none")).value(), false);
  // A call without a path is an error, not a false answer.
  EXPECT_FALSE(fs_exists(fixture.scope, path_call(json::object())).ok());
}

TEST(FsCommands, ReadFileAnswersBase64) {
  ScopeFixture fixture;
  auto bytes = fs_read_file(fixture.scope, at(fixture, "data/sub/b.bin"));
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  // The expected text fixes the standard alphabet, with "/" where the URL-safe one has "_", and
  // the closing padding.
  EXPECT_EQ(bytes.value(), "AAEC/w==");
}

TEST(FsCommands, ReadDirListsEntriesWithTheirKinds) {
  ScopeFixture fixture;
  auto listing = fs_read_dir(fixture.scope, at(fixture, "data"));
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  // The map sorts the entries by name, so the comparison below does not depend on the order in
  // which the folder is listed.
  std::map<std::string, json> by_name;
  for (const auto& entry : listing.value())
    by_name[entry["name"]] = entry;
  std::vector<std::string> names;
  for (const auto& [name, entry] : by_name)
    names.push_back(name);
  // Dot files are listed but "." and ".." are not, the contents of sub stay out, and links that
  // leave the scope still appear by name.
  EXPECT_EQ(names, (std::vector<std::string>{".dot.json", ".hidden", "a.txt", "dir-out", "link-in",
                                             "link-out", "sub"}));
  EXPECT_EQ(by_name["a.txt"]["isFile"], true);
  EXPECT_EQ(by_name["sub"]["isDirectory"], true);
  EXPECT_EQ(by_name["link-in"]["isSymlink"], true);
  // The kinds do not exclude each other: isSymlink speaks of the entry itself, isFile of what the
  // link leads to.
  EXPECT_EQ(by_name["link-in"]["isFile"], true);
  EXPECT_EQ(by_name["a.txt"]["isSymlink"], false);
}

TEST(FsCommands, StatFollowsLinksInside) {
  ScopeFixture fixture;
  auto info = fs_stat(fixture.scope, at(fixture, "data/link-in"));
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info.value()["isFile"], true);
  // Six is the length of "inside", the text reached through the link.
  EXPECT_EQ(info.value()["size"], 6);
  EXPECT_GT(info.value()["mtime"].get<std::int64_t>(), 0);
}

TEST(FsCommands, ReadAllHoldsFilesToTheLimit) {
  ScopeFixture fixture;
  const auto path = fixture.data() / "ten.txt";
  testing::write_file(path, "0123456789");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The limit is inclusive: ten bytes pass a limit of 10. The descriptor is then rewound so that
  // the second call faces the same ten bytes.
  EXPECT_EQ(read_all(fd, 10).value(), "0123456789");
  ::lseek(fd, 0, SEEK_SET);
  // One byte too many refuses the whole read instead of cutting it to nine. The descriptor is
  // closed before the assertions, since a failing ASSERT leaves the function at once.
  auto refused = read_all(fd, 9);
  ::close(fd);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with(kTooLargeText));
}

// "é" is two bytes and "€" three: a limit inside either cuts the text before it.
TEST(FsCommands, ReadTextHeadAnswersWholeCharactersUpToTheLimit) {
  ScopeFixture fixture;
  testing::write_file(fixture.data() / "words.txt",
                      "ab\xC3\xA9"
                      "c\xE2\x82\xAC");
  // The file is eight bytes: a, b, two for "é", c, three for "€". A limit of 6 reaches one byte
  // into "€", so the text ends after c, at five bytes. A limit of 4 ends exactly after "é" but is
  // still not whole, because whole tells whether the text is the entire file. Zero is a valid
  // limit.
  const struct {
    std::uint64_t limit;
    std::string text;
    bool whole;
  } cases[] = {
      {0, "", false},
      {2, "ab", false},
      {3, "ab", false},
      {4, "ab\xC3\xA9", false},
      {6,
       "ab\xC3\xA9"
       "c",
       false},
      {7,
       "ab\xC3\xA9"
       "c",
       false},
      {8,
       "ab\xC3\xA9"
       "c\xE2\x82\xAC",
       true},
      {1000,
       "ab\xC3\xA9"
       "c\xE2\x82\xAC",
       true},
  };
  for (const auto& c : cases) {
    auto head = fs_read_text_head(
        fixture.scope, path_call({{"path", fixture.at("data/words.txt")}, {"maxBytes", c.limit}}));
    ASSERT_TRUE(head.ok()) << c.limit << ": " << head.error().message;
    EXPECT_EQ(head.value()["text"], c.text) << c.limit;
    EXPECT_EQ(head.value()["whole"], c.whole) << c.limit;
  }
}

TEST(FsCommands, ReadTextHeadIsConfinedAndChecksItsLimit) {
  ScopeFixture fixture;
  for (const char* path : {"data/link-out", "outside/secret.txt"}) {
    auto answer =
        fs_read_text_head(fixture.scope, path_call({{"path", fixture.at(path)}, {"maxBytes", 10}}));
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_TRUE(answer.error().message.starts_with(kForbiddenPathText)) << path;
  }
  // The file itself is readable, so only the limit can cause these failures: a negative number, a
  // numeric string and null are refused, not converted.
  for (const json& limit : {json(-1), json("10"), json(nullptr)}) {
    auto answer = fs_read_text_head(
        fixture.scope, path_call({{"path", fixture.at("data/a.txt")}, {"maxBytes", limit}}));
    EXPECT_FALSE(answer.ok()) << limit;
  }
  auto folder = fs_read_text_head(fixture.scope,
                                  path_call({{"path", fixture.at("data/sub")}, {"maxBytes", 10}}));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");
}

TEST(FsCommands, WholeCharactersLengthDropsOnlyACutCharacter) {
  // The length is where to cut. C3 announces two bytes and F0 four, so "a" followed by F0 9F 98 is
  // one byte short and is cut back to 1, while the complete character gives 5.
  const struct {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},
      {"a\xC3\xA9", 3},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      // Stray continuation bytes are no character to finish: they stay, and read as U+FFFD.
      {"a\x80\x80\x80\x80", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(whole_characters_length(c.bytes), c.length) << c.bytes;
}

TEST(FsCommands, BatchReadAnswersEachPathInOrderAsASingleReadWould) {
  ScopeFixture fixture;
  // The 7 is no path at all. It must yield an error in its own slot without failing the call or
  // shifting the other answers, which are matched to paths by position alone.
  const json paths = {fixture.at("data/a.txt"),         fixture.at("data/missing.txt"),
                      fixture.at("outside/secret.txt"), fixture.at("data/sub"),
                      fixture.at("data/link-in"),       7};
  auto answers = fs_read_text_files(fixture.scope, path_call({{"paths", paths}}));
  ASSERT_TRUE(answers.ok());
  const auto& got = answers.value();
  ASSERT_EQ(got.size(), paths.size());
  EXPECT_EQ(got[0], json({{"text", "inside"}}));
  EXPECT_EQ(got[1], json({{"error", "No such file or directory (os error 2)"}}));
  EXPECT_TRUE(got[2]["error"].get<std::string>().starts_with(kForbiddenPathText));
  EXPECT_EQ(got[3], json({{"error", "Is a directory (os error 21)"}}));
  EXPECT_EQ(got[4], json({{"text", "inside"}}));
  EXPECT_TRUE(got[5]["error"].get<std::string>().starts_with(kBatchPathText));
}

TEST(FsCommands, BatchReadRefusesTooManyPathsAndKeepsItsTextsWithinTheBudget) {
  ScopeFixture fixture;
  // This constructor makes an array of that many copies, one more than is allowed.
  const json too_many(kMaxBatchReadPaths + 1, fixture.at("data/a.txt"));
  auto refused = fs_read_text_files(fixture.scope, path_call({{"paths", too_many}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with(kTooManyPathsText));
  // A paths argument that is not an array fails the whole call, unlike a bad entry inside one.
  EXPECT_FALSE(fs_read_text_files(fixture.scope, path_call({{"paths", "data/a.txt"}})).ok());

  // "inside" is six bytes: the second read would pass a budget of ten and is left to a
  // read of its own, while the empty third still fits.
  testing::write_file(fixture.data() / "empty.txt", "");
  const json paths = {fixture.at("data/a.txt"), fixture.at("data/a.txt"),
                      fixture.at("data/empty.txt")};
  // Repeated paths count each time: 6 + 6 = 12 passes ten. The refused text spends nothing, so
  // later entries still have four bytes left.
  const json got = read_text_files(fixture.scope, paths, 10);
  EXPECT_EQ(got[0], json({{"text", "inside"}}));
  EXPECT_TRUE(got[1]["error"].get<std::string>().starts_with(kTooLargeText));
  EXPECT_EQ(got[2], json({{"text", ""}}));
}

TEST(FsCommands, FolderReadAnswersEachRecordOfTheFolderAsASingleReadWould) {
  ScopeFixture fixture;
  testing::write_file(fixture.data() / "b.json", "{\"b\":1}");
  testing::write_file(fixture.data() / "a.json", "{}");
  std::filesystem::create_directory(fixture.data() / "dir.json");
  // Link targets are resolved from the folder that holds the link, so this one stays in data and
  // the next one climbs out of it.
  std::filesystem::create_symlink("a.json", fixture.data() / "in.json");
  std::filesystem::create_symlink("../outside/secret.txt", fixture.data() / "out.json");
  ASSERT_EQ(::mkfifo((fixture.data() / "pipe.json").c_str(), 0600), 0);
  auto answers = fs_read_folder_texts(
      fixture.scope, path_call({{"path", fixture.at("data")}, {"suffix", ".json"}}));
  ASSERT_TRUE(answers.ok());
  const json& got = answers.value();
  // Six entries made here plus the fixture's .dot.json; names without the suffix are left out. The
  // answers come sorted by name, although b.json was written before a.json.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], json({{"name", ".dot.json"}, {"text", "{}"}}));
  EXPECT_EQ(got[1], json({{"name", "a.json"}, {"text", "{}"}}));
  EXPECT_EQ(got[2], json({{"name", "b.json"}, {"text", "{\"b\":1}"}}));
  // The suffix is matched against the name alone, so a folder, a link that leads outside and a
  // pipe each get a record with an error instead of being skipped.
  EXPECT_EQ(got[3], json({{"name", "dir.json"}, {"error", "Is a directory (os error 21)"}}));
  EXPECT_EQ(got[4], json({{"name", "in.json"}, {"text", "{}"}}));
  EXPECT_EQ(got[5]["name"], "out.json");
  EXPECT_TRUE(got[5]["error"].get<std::string>().starts_with(kForbiddenPathText));
  EXPECT_EQ(got[6], json({{"name", "pipe.json"}, {"error", std::string(kNotAFileText)}}));
}

TEST(FsCommands, FolderReadRefusesFoldersOutsideAndKeepsItsTextsWithinTheBudget) {
  ScopeFixture fixture;
  const auto folder = [&](const std::string& relative) {
    return fs_read_folder_texts(fixture.scope,
                                path_call({{"path", fixture.at(relative)}, {"suffix", ".txt"}}));
  };
  // Trouble with the folder itself fails the whole call; only trouble with an entry goes into a
  // record.
  EXPECT_EQ(folder("data/missing").error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(folder("outside").error().message.starts_with(kForbiddenPathText));
  EXPECT_TRUE(folder("data/dir-out").error().message.starts_with(kForbiddenPathText));
  EXPECT_EQ(folder("data/a.txt").error().message, "Not a directory (os error 20)");

  // "inside" is six bytes: the second would pass a budget of ten and is left to a read of its
  // own, while the empty third still fits.
  testing::write_file(fixture.data() / "b.txt", "inside");
  testing::write_file(fixture.data() / "c.txt", "");
  // The budget is spent in name order, which makes b.txt the one refused.
  const auto got = read_folder_texts(fixture.scope, fixture.at("data"), ".txt", 10);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.value().size(), 3u);
  EXPECT_EQ(got.value()[0], json({{"name", "a.txt"}, {"text", "inside"}}));
  EXPECT_TRUE(got.value()[1]["error"].get<std::string>().starts_with(kTooLargeText));
  EXPECT_EQ(got.value()[2], json({{"name", "c.txt"}, {"text", ""}}));
}

}  // namespace
}  // namespace pellory::shell::plugins
