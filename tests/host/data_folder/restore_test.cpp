/*
 * Checks what a start does with the record of the data folder: which folder becomes the root, what
 * is reported, and whether an old folder is deleted. Most checks are rows of a table, each of
 * which arranges files in a fresh home, runs the restore, compares its error output exactly and
 * then inspects the disk and the state. Tests that need a frozen file or folder stand apart,
 * because they are skipped where the file system cannot do that.
 */
#include "data_folder/restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "data_folder/status.hpp"
#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::Home;
using testing::present;
using testing::read_file;
using testing::record_of;
using testing::write_file;

// Returns what the restore wrote as errors; an empty string means it had nothing to report.
std::string run_restore(Home& home) {
  std::ostringstream errors;
  restore(home.context, errors);
  return errors.str();
}

// Gives the status as JSON or, failing that, its error text, so one string comparison covers both
// outcomes.
std::string status_json(Home& home) {
  auto answer = status(home.context);
  return answer ? to_json(answer.value()).dump() : error_text(answer);
}

std::string status_of(const fs::path& path, bool is_default, const char* problem = nullptr,
                      std::optional<fs::path> left_behind = std::nullopt) {
  // The texts are compared whole, and ordered_json keeps keys in insertion order, so these lines
  // must follow the order used by to_json.
  nlohmann::ordered_json json;
  json["path"] = path.native();
  json["isDefault"] = is_default;
  json["problem"] = problem ? nlohmann::ordered_json(problem) : nullptr;
  json["leftBehind"] = left_behind ? nlohmann::ordered_json(left_behind->native()) : nullptr;
  return json.dump();
}

struct Case {
  const char* name;
  // Runs before the restore and prepares the disk, the known folders or the refusals.
  std::function<void(Home&)> arrange;
  std::string errors;  // standard error, exactly
  // Runs after the restore, on the same home.
  std::function<void(Home&)> check;
};

const std::string kPlaced = "the data folder could not be placed: ";

std::vector<Case> cases() {
  return {
      {"first start creates the default folder and writes no record", [](Home&) {}, "",
       [](Home& h) {
         // The default folder needs no record, and it is granted once in each of the two scopes.
         EXPECT_TRUE(fs::is_directory(h.default_root()));
         EXPECT_EQ(status_json(h), status_of(h.default_root(), true));
         EXPECT_FALSE(present(h.record()));
         EXPECT_EQ(h.file_system.allowed, std::vector<fs::path>{h.default_root()});
         EXPECT_EQ(h.asset.allowed, std::vector<fs::path>{h.default_root()});
       }},
      {"the legacy folder moves into the default folder's place",
       [](Home& h) { write_file(h.documents() / "HollowMere/pellory.json", "{\"v\":1}"); }, "",
       [](Home& h) {
         EXPECT_EQ(read_file(h.default_root() / "pellory.json"), "{\"v\":1}");
         EXPECT_FALSE(present(h.documents() / "HollowMere"));
         EXPECT_EQ(status_json(h), status_of(h.default_root(), true));
       }},
      {"an existing default folder leaves the legacy folder alone",
       [](Home& h) {
         // Both folders hold a manifest, so moving the legacy one would overwrite newer data.
         write_file(h.documents() / "HollowMere/pellory.json", "old");
         write_file(h.default_root() / "pellory.json", "new");
       },
       "",
       [](Home& h) {
         EXPECT_EQ(read_file(h.documents() / "HollowMere/pellory.json"), "old");
         EXPECT_EQ(read_file(h.default_root() / "pellory.json"), "new");
       }},
      {"a record that is not JSON is unreadable", [](Home& h) { write_file(h.record(), "{pa"); },
       "",
       [](Home& h) {
         // The default path is reported together with the problem, and the record is kept as it
         // was.
         EXPECT_EQ(status_json(h), status_of(h.default_root(), true, "unreadable"));
         EXPECT_FALSE(present(h.default_root()));  // not created while the user decides
         EXPECT_EQ(read_file(h.record()), "{pa");
       }},
      {"a record whose path is relative is unreadable",
       [](Home& h) { write_file(h.record(), R"({"path":"Documents/Other"})"); }, "",
       [](Home& h) { EXPECT_EQ(status_json(h), status_of(h.default_root(), true, "unreadable")); }},
      {"a record with trailing text is unreadable",
       [](Home& h) { write_file(h.record(), R"({"path":"/x"} x)"); }, "",
       [](Home& h) { EXPECT_TRUE(h.state.unreadable()); }},
      {"a record that cannot be read is unreadable",
       [](Home& h) { fs::create_directories(h.record()); }, "",
       [](Home& h) { EXPECT_TRUE(h.state.unreadable()); }},
      {"a pipe as the record is unreadable, never waited on",
       [](Home& h) {
         fs::create_directories(h.record().parent_path());
         // Opening a pipe for reading normally blocks until a writer appears, so a plain read
         // would hang the start.
         ASSERT_EQ(::mkfifo(h.record().c_str(), 0600), 0);
       },
       "",
       [](Home& h) { EXPECT_EQ(status_json(h), status_of(h.default_root(), true, "unreadable")); }},
      {"a link from the record to an endless device is unreadable",
       [](Home& h) {
         fs::create_directories(h.record().parent_path());
         // The device never reaches an end, so reading the record until its end would not return.
         fs::create_symlink("/dev/zero", h.record());
       },
       "", [](Home& h) { EXPECT_TRUE(h.state.unreadable()); }},
      {"a record far larger than two paths is unreadable",
       [](Home& h) {
         // The text is valid JSON with an absolute path, so its size alone makes it unreadable.
         write_file(h.record(), R"({"path":"/x","pad":")" + std::string(70000, 'a') + "\"}");
       },
       "", [](Home& h) { EXPECT_TRUE(h.state.unreadable()); }},
      {"a recorded folder that has gone stays the root, reported missing",
       [](Home& h) { write_file(h.record(), R"({"path":"/gone/Pellory","cleanup":null})"); }, "",
       [](Home& h) {
         // The recorded path is kept and reported; neither it nor the default folder is created in
         // its place.
         EXPECT_EQ(status_json(h), status_of("/gone/Pellory", false, "missing"));
         EXPECT_FALSE(present("/gone"));
         EXPECT_FALSE(present(h.default_root()));
       }},
      {"after a copy-move the old folder is deleted and the cleanup dropped",
       [](Home& h) {
         // The manifest in the new folder shows that the copy finished, which is the condition for
         // deleting the old one.
         write_file(h.dir / "new/pellory.json", "{}");
         write_file(h.dir / "old/pellory.json", "{}");
         write_file(h.dir / "old/canvases/a/card.json", "{}");
         write_file(h.record(), record_of(h.dir / "new", h.dir / "old"));
       },
       "",
       [](Home& h) {
         EXPECT_FALSE(present(h.dir / "old"));
         EXPECT_EQ(read_file(h.record()), record_of(h.dir / "new"));
         EXPECT_EQ(status_json(h), status_of(h.dir / "new", false));
       }},
      {"a copy-move back to the default folder deletes the record",
       [](Home& h) {
         // Once the cleanup is done the record would name just the default folder, so it is
         // deleted instead of rewritten.
         write_file(h.default_root() / "pellory.json", "{}");
         write_file(h.dir / "old/pellory.json", "{}");
         write_file(h.record(), record_of(h.default_root(), h.dir / "old"));
       },
       "",
       [](Home& h) {
         EXPECT_FALSE(present(h.dir / "old"));
         EXPECT_FALSE(present(h.record()));
         EXPECT_EQ(status_json(h), status_of(h.default_root(), true));
       }},
      {"an interrupted copy keeps the old folder and the record",
       [](Home& h) {
         // The new folder has no manifest, which a copy writes last. The old folder may hold the
         // only full data, so the cleanup stays recorded.
         fs::create_directories(h.dir / "new");
         write_file(h.dir / "old/pellory.json", "{}");
         write_file(h.record(), record_of(h.dir / "new", h.dir / "old"));
       },
       "",
       [](Home& h) {
         EXPECT_TRUE(present(h.dir / "old/pellory.json"));
         EXPECT_NE(read_file(h.record()).find("cleanup"), std::string::npos);
         EXPECT_EQ(status_json(h), status_of(h.dir / "new", false));
       }},
      {"a cleanup that contains the data folder is never deleted",
       [](Home& h) {
         // The data folder lies inside its own cleanup, so deleting the cleanup would take the
         // data with it. The entry is dropped from the record and the files stay.
         write_file(h.dir / "old/new/pellory.json", "{}");
         write_file(h.dir / "old/pellory.json", "{}");
         write_file(h.record(), record_of(h.dir / "old/new", h.dir / "old"));
       },
       "",
       [](Home& h) {
         EXPECT_TRUE(present(h.dir / "old/pellory.json"));
         EXPECT_EQ(read_file(h.record()), record_of(h.dir / "old/new"));
       }},
      {"a cleanup without the manifest is left behind, not deleted",
       [](Home& h) {
         write_file(h.dir / "new/pellory.json", "{}");
         // Nothing here shows that the folder belonged to the program, so its files are kept, the
         // status names it once and the record forgets it.
         write_file(h.dir / "elsewhere/notes.md", "mine");
         write_file(h.record(), record_of(h.dir / "new", h.dir / "elsewhere"));
       },
       "",
       [](Home& h) {
         EXPECT_EQ(read_file(h.dir / "elsewhere/notes.md"), "mine");
         EXPECT_EQ(status_json(h), status_of(h.dir / "new", false, nullptr, h.dir / "elsewhere"));
         EXPECT_EQ(read_file(h.record()), record_of(h.dir / "new"));
       }},
      {"a cleanup that is a link is not followed",
       [](Home& h) {
         write_file(h.dir / "new/pellory.json", "{}");
         // The link's target has a manifest, so a check that followed the link would accept it for
         // deletion. Both the link and its target must remain.
         write_file(h.dir / "target/pellory.json", "{}");
         fs::create_directory_symlink(h.dir / "target", h.dir / "link");
         write_file(h.record(), record_of(h.dir / "new", h.dir / "link"));
       },
       "",
       [](Home& h) {
         EXPECT_TRUE(present(h.dir / "target/pellory.json"));
         EXPECT_TRUE(fs::is_symlink(h.dir / "link"));
         EXPECT_EQ(h.state.left_behind(), h.dir / "link");
       }},
      {"no Documents folder: one line and no root",
       [](Home& h) { h.folders.documents_ = std::nullopt; },
       kPlaced + "the Documents folder could not be found\n",
       [](Home& h) {
         EXPECT_EQ(status_json(h), "Pellory couldn't find a location for its default data folder.");
       }},
      {"no application-data folder: the default folder as if there were no record",
       [](Home& h) { h.folders.app_data_ = std::nullopt; }, "",
       [](Home& h) { EXPECT_EQ(status_json(h), status_of(h.default_root(), true)); }},
      {"a default folder that cannot be created: one line with the system's text",
       [](Home& h) { write_file(h.documents(), "a file"); }, kPlaced + "Not a directory\n",
       [](Home& h) { EXPECT_FALSE(h.state.root()); }},
      {"a refused grant: one line and no root",
       [](Home& h) { h.asset.refusal = "the asset scope refused"; },
       kPlaced + "the asset scope refused\n", [](Home& h) { EXPECT_FALSE(h.state.root()); }},
      {"a refused grant of an unreadable record keeps the flag",
       [](Home& h) {
         // This is valid JSON but not an object, so it names no path and counts as unreadable.
         write_file(h.record(), "[]");
         h.file_system.refusal = "no";
       },
       kPlaced + "no\n",
       [](Home& h) {
         // The flag outlives the failed grant, so the state still tells a bad record from a
         // missing root.
         EXPECT_TRUE(h.state.unreadable());
         EXPECT_FALSE(h.state.root());
       }},
  };
}

TEST(Restore, ARecordThatCannotBeRewrittenLeavesNoRoot) {
  Home home;
  write_file(home.dir / "new/pellory.json", "{}");
  // The cleanup folder does not exist, so nothing needs deleting, but the record must still be
  // rewritten to drop it.
  write_file(home.record(), record_of(home.dir / "new", home.dir / "missing"));
  // Declared after the home, so it is destroyed first, before the home's own folder goes.
  testing::Immutable frozen(home.record().parent_path());
  if (!frozen.active()) GTEST_SKIP() << "the file system cannot freeze a folder";
  EXPECT_EQ(run_restore(home), kPlaced + "Operation not permitted\n");
  EXPECT_FALSE(home.state.root());
}

TEST(Restore, CaseTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, so files, grants and flags of one case cannot reach the next.
    Home home;
    c.arrange(home);
    EXPECT_EQ(run_restore(home), c.errors);
    c.check(home);
  }
}

TEST(Restore, AnOldFolderThatCannotBeDeletedIsLeftBehindOnce) {
  Home home;
  write_file(home.dir / "new/pellory.json", "{}");
  write_file(home.dir / "old/pellory.json", "{}");
  write_file(home.dir / "old/busy/locked.md", "x");
  write_file(home.record(), record_of(home.dir / "new", home.dir / "old"));
  // A file that cannot be removed keeps its parent folders in place, so deleting the old folder
  // fails part way.
  testing::Immutable locked(home.dir / "old/busy/locked.md");
  if (!locked.active()) GTEST_SKIP() << "this file system cannot mark a file immutable";

  EXPECT_EQ(run_restore(home), "");
  EXPECT_EQ(status_json(home), status_of(home.dir / "new", false, nullptr, home.dir / "old"));
  // The cleanup is dropped even though the deletion failed, so later starts do not try it again.
  EXPECT_EQ(read_file(home.record()), record_of(home.dir / "new"));

  Home next_start;  // the next start no longer mentions it
  // A second home with the same record stands for the next start. The record points into the first
  // home, which must therefore still exist here.
  write_file(next_start.record(), read_file(home.record()));
  EXPECT_EQ(run_restore(next_start), "");
  EXPECT_FALSE(next_start.state.left_behind());
}

}  // namespace
}  // namespace pellory::data_folder
