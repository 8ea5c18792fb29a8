/*
 * Checks the small files that pages keep in the application-data folder: reading, writing and
 * setting damaged ones aside, and the window's ground colour kept in one of them. A call first
 * checks the name against the permitted ones and only then touches the folder, so a refused name
 * leaves no trace on disk. A missing file is a success with an empty value, while an unreadable
 * one is a failure with a text. Each test works in its own temporary home through FakeFolders,
 * whose app_data_ can be emptied to play a folder that cannot be found.
 */
#include "lib/app_local.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "lib/bounded_read.hpp"
#include "lib/window_ground.hpp"
#include "support.hpp"

namespace pellory {
namespace {

using testing::FakeFolders;
using testing::present;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(AppLocalFiles, OnlyBareNamesThatPagesUse) {
  TempFolder home;
  FakeFolders folders(home.path());
  // Names fail in two stages: one that is not bare is "not a file name", and a bare one that pages
  // do not use is "not an app-local file". The NUL case gives its length, 12, to keep the bytes
  // after "usage.json", and the message shows the NUL as a backslash and a zero.
  struct Case {
    std::string name, error;
  } cases[] = {
      {"", "not a file name: "},
      {".hidden", "not a file name: .hidden"},
      {"..", "not a file name: .."},
      {"a/b.json", "not a file name: a/b.json"},
      {"a\\b.json", "not a file name: a\\b.json"},
      {std::string("usage.json\0x", 12), "not a file name: usage.json\\0x"},
      {"data-folder.json", "not an app-local file: data-folder.json"},  // the host's own record
      {"other.json", "not an app-local file: other.json"},
  };
  for (const Case& c : cases) {
    // Both calls run before any assertion, so reading and writing are held to the same rule and
    // the same words.
    auto wrote = write_app_local_file(folders, "main", c.name, "{}");
    auto read = read_app_local_file(folders, "main", c.name);
    ASSERT_FALSE(wrote) << c.name;
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(error_text(wrote), c.error);
    EXPECT_EQ(error_text(read), c.error);
  }
  // The names were refused before the folder was made; a write that created it first would fail
  // here.
  EXPECT_FALSE(present(folders.app_data_.value()));
}

TEST(AppLocalFiles, ReadWriteAndMissingFiles) {
  TempFolder home;
  FakeFolders folders(home.path());
  // A copy, because app_data_ is emptied further down while the path is still needed.
  const fs::path folder = folders.app_data_.value();

  auto missing = read_app_local_file(folders, "card-2", "pop-outs.json");
  ASSERT_TRUE(missing);
  // The outer result succeeded and the inner value is empty, which is how a page learns that
  // nothing was saved yet.
  EXPECT_FALSE(missing.value());
  EXPECT_FALSE(present(folder));  // reading never creates the folder

  ASSERT_TRUE(write_app_local_file(folders, "pad-focus", "focus-pad.json", "{\n  \"x\": 1\n}\n"));
  EXPECT_EQ(read_file(folder / "focus-pad.json"), "{\n  \"x\": 1\n}\n");
  // Written as "pad-focus" and read as "main": the second argument does not give each caller a
  // file of its own.
  auto read = read_app_local_file(folders, "main", "focus-pad.json");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "{\n  \"x\": 1\n}\n");

  // Put there directly, past the write function. FF and FE occur nowhere in valid UTF-8, so the
  // read must fail and not hand over altered text.
  write_file(folder / "usage.json", "\xFF\xFE");
  auto garbled = read_app_local_file(folders, "main", "usage.json");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(error_text(garbled), "the file is not UTF-8 text");

  folders.app_data_ = std::nullopt;
  auto unresolved = write_app_local_file(folders, "main", "usage.json", "{}");
  EXPECT_EQ(error_text(unresolved), "the application-data folder could not be found");
}

// Files pages read are taken only as bounded regular files: a pipe or a device answers at once
// with a text instead of holding the main thread or filling memory.
TEST(AppLocalFiles, PipesDevicesAndHugeFilesAreRefused) {
  TempFolder home;
  FakeFolders folders(home.path());
  const fs::path folder = folders.app_data_.value();
  // mkfifo and create_symlink do not create missing parent folders.
  fs::create_directories(folder);
  // A plain open for reading would block here, as the pipe has no writer.
  ASSERT_EQ(::mkfifo((folder / "pop-outs.json").c_str(), 0600), 0);
  // The device never reports an end, so a read without a bound would not finish.
  fs::create_symlink("/dev/zero", folder / "focus-pad.json");
  // One byte past the bound. The message is built from the same constant, so the test follows if
  // the bound changes.
  write_file(folder / "usage.json", std::string(kAppLocalFileMaxBytes + 1, ' '));
  struct Case {
    std::string name, error;
  } cases[] = {
      {"pop-outs.json", std::string(kNotRegularFileText)},
      {"focus-pad.json", std::string(kNotRegularFileText)},
      {"usage.json", too_large_text(kAppLocalFileMaxBytes)},
  };
  for (const Case& c : cases) {
    auto read = read_app_local_file(folders, "main", c.name);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(error_text(read), c.error);
  }
  // A write replaces the pipe with a file, so the next start reads it again.
  ASSERT_TRUE(write_app_local_file(folders, "main", "pop-outs.json", "[]"));
  EXPECT_EQ(read_app_local_file(folders, "main", "pop-outs.json").value(), "[]");
}

// A file the page could not read is kept beside it under a name of its own, however often that
// happens: no damaged copy is replaced by a later one, and a link or a pipe moves as it is.
TEST(AppLocalFiles, AFileSetAsideKeepsEveryDamagedCopy) {
  TempFolder home;
  FakeFolders folders(home.path());
  const fs::path folder = folders.app_data_.value();
  // With nothing to move, the call succeeds with an empty value and does not create the folder.
  auto none = set_app_local_file_aside(folders, "main", "unsaved.json");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());  // nothing there, nothing set aside
  EXPECT_FALSE(present(folder));

  fs::create_directories(folder);
  write_file(folder / "unsaved.json", "{\"folders\": {\"cut");
  write_file(folder / "outside.json", "not ours");
  // The first copy has no number and the second takes 2, so the number tells which copy it is.
  const std::string kept_names[] = {"unsaved.json.damaged", "unsaved.json.damaged 2",
                                    "unsaved.json.damaged 3"};
  // Three rounds on one name: the damaged file written above, then a link, then a pipe. Each round
  // can create its own entry only because the one before moved the old one away.
  for (const std::string& kept : kept_names) {
    if (kept.ends_with("2")) fs::create_symlink(folder / "outside.json", folder / "unsaved.json");
    if (kept.ends_with("3")) {
      ASSERT_EQ(::mkfifo((folder / "unsaved.json").c_str(), 0600), 0);
    }
    auto set = set_app_local_file_aside(folders, "main", "unsaved.json");
    ASSERT_TRUE(set) << kept;
    // The value is the full path of the kept copy, not just its name.
    EXPECT_EQ(set.value(), (folder / kept).native());
    EXPECT_FALSE(present(folder / "unsaved.json")) << kept;
  }
  // Looked at after all three rounds, to show that the later copies did not replace the first.
  EXPECT_EQ(read_file(folder / "unsaved.json.damaged"), "{\"folders\": {\"cut");
  EXPECT_TRUE(fs::is_symlink(folder / "unsaved.json.damaged 2"));
  // Moving the link must leave its target alone, both in place and in content.
  EXPECT_EQ(read_file(folder / "outside.json"), "not ours");
  // symlink_status looks at the entry itself and does not follow links, so this sees what was
  // really moved.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "unsaved.json.damaged 3")));

  // Only the page's own files, by their bare names.
  EXPECT_EQ(error_text(set_app_local_file_aside(folders, "main", "data-folder.json")),
            "not an app-local file: data-folder.json");
  EXPECT_EQ(error_text(set_app_local_file_aside(folders, "main", "../unsaved.json")),
            "not a file name: ../unsaved.json");
}

TEST(AppLocalFiles, DamagedCopiesStopAtTheirBound) {
  TempFolder home;
  FakeFolders folders(home.path());
  const fs::path folder = folders.app_data_.value();
  fs::create_directories(folder);
  // Counts through the last permitted copy, so the bound is inclusive: kMaxSetAsideCopies calls
  // succeed and the next one is refused.
  for (int copy = 1; copy <= kMaxSetAsideCopies; ++copy) {
    write_file(folder / "usage.json", "damaged");
    ASSERT_TRUE(set_app_local_file_aside(folders, "main", "usage.json")) << copy;
  }
  write_file(folder / "usage.json", "damaged once more");
  auto refused = set_app_local_file_aside(folders, "main", "usage.json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused), std::string(kTooManySetAsideText) + "usage.json");
  // At the bound the call gives up and neither deletes an old copy nor loses the new file.
  EXPECT_EQ(read_file(folder / "usage.json"), "damaged once more");  // left where it was
}

TEST(WindowGround, TakesOnlyARecordedColourOfTheThemesForm) {
  // A colour is "#" and exactly six hex digits, in either case, and is returned as it was written.
  // Other keys are ignored, but text after the digits is refused, so "#202320; font: x" cannot
  // carry extra styling along. A wrong type, an array in place of an object and broken JSON all
  // give no colour.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"ground":"#202320"})", "#202320"},
      {R"({"ground":"#F6F4EE","other":1})", "#F6F4EE"},
      {R"({"ground":"#2023"})", std::nullopt},
      {R"({"ground":"#20232g"})", std::nullopt},
      {R"({"ground":"red"})", std::nullopt},
      {R"({"ground":"#202320; font: x"})", std::nullopt},
      {R"({"ground":7})", std::nullopt},
      {R"(["#202320"])", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& [text, ground] : cases)
    EXPECT_EQ(parse_window_ground(text), ground) << text;
}

TEST(WindowGround, ThePagesRecordIsReadAtStartAndAnythingElseIsNone) {
  TempFolder home;
  FakeFolders folders(home.path());
  EXPECT_EQ(read_window_ground(folders), std::nullopt);  // no record yet
  // Saved through the ordinary page write, so this also shows that the record's name is among
  // those pages may use.
  ASSERT_TRUE(write_app_local_file(folders, "main", kWindowGroundFile, R"({"ground":"#202320"})"));
  EXPECT_EQ(read_window_ground(folders), "#202320");
  write_file(folders.app_data_.value() / std::string(kWindowGroundFile), std::string(4096, ' '));
  EXPECT_EQ(read_window_ground(folders), std::nullopt);  // too large to be one
  folders.app_data_.reset();
  // No folder gives no colour, the same as no record: the caller has one case to handle and no
  // error.
  EXPECT_EQ(read_window_ground(folders), std::nullopt);
}

}  // namespace
}  // namespace pellory
