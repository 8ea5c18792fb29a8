/*
 * Drives the choice of a data folder from a pending target to its result, then compares the folder
 * trees, the record file and the root held in memory. The fixture fills an old folder and takes a
 * snapshot of it, so comparing trees tells a move, a switch and a refusal apart. Targets beside
 * the old folder are renamed into place, while targets under /dev/shm lie on another file system
 * and need a copy, which hooks can time, cut short or break. A copied move ends at the next start,
 * which deletes the old folder. Separate tests run the file copy and the progress throttle alone.
 */
#include "data_folder/move.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <map>
#include <sstream>

#include "data_folder/paths.hpp"
#include "data_folder/record.hpp"
#include "data_folder/restore.hpp"
#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::Home;
using testing::present;
using testing::read_file;
using testing::record_of;
using testing::RecordingProgress;
using testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

// Every entry below `folder`: its kind and, for files and links, a digest of its content or
// its target.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // A sorted map makes two snapshots comparable whatever order the file system lists its entries
  // in. The iterator does not descend into links to folders, so a link stays one entry.
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(folder).native();
    if (name == kLockFileName) continue;  // says which process holds the folder, not data
    // Links are tested first because the later checks follow them: alias would otherwise be
    // recorded as a regular file with the content of card0.
    if (it->is_symlink()) {
      entries[name] = "link " + fs::read_symlink(it->path()).native();
    } else if (it->is_directory()) {
      entries[name] = "folder";
    } else {
      const std::string content = read_file(it->path());
      // std::hash need only agree within one run of the program, which is enough because both
      // snapshots are taken in the same process.
      entries[name] = "file of " + std::to_string(content.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(content));
    }
  }
  return entries;
}

// Canvas data of a few hundred kilobytes in nested folders, with a link and an empty folder.
void fill_with_data(const fs::path& folder) {
  // The manifest marks the folder as holding data. Without it the restart after a copied move
  // would leave the old folder behind instead of deleting it.
  write_file(folder / "pellory.json", "{\"formatVersion\":2}\n");
  // Six cards go into each of c0 to c3, for example card5 into c1 with 10005 times 'f'. No two
  // cards share a size or a letter, so a mixed-up copy changes the snapshot.
  for (int i = 0; i < 24; ++i) {
    write_file(folder / "canvases" / ("c" + std::to_string(i % 4)) / ("card" + std::to_string(i)),
               std::string(10000 + i, char('a' + i % 26)));
  }
  // A copy that creates folders just for the files in them would lose this one.
  fs::create_directories(folder / "canvases/empty/.pellory");
  // The target is relative, so the link still resolves after the whole folder moves. card0 lies
  // beside it because 0 % 4 is 0.
  fs::create_symlink("card0", folder / "canvases/c0/alias");
}

// A clock that moves on by `step` each time it is read.
struct SteppingClock {
  std::chrono::steady_clock::duration step;
  std::chrono::steady_clock::time_point now{};
  Clock function() {
    // The function refers to this object, which must outlive it and stay in place. With a step of
    // 30 ms the readings are 30, 60, 90 and so on.
    return [this] { return now += step; };
  }
};

// The old data folder is Home/old, named in the record; the default folder is not used.
class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_with_data(old());
    // The record on disk and the state in memory are set separately and must agree, since a failed
    // move is checked against both.
    ASSERT_TRUE(write_record(home.folders, old()));
    home.state.place(old());
    before = tree(old());
  }
  fs::path old() const { return home.dir / "old"; }
  // The target reaches the move through the state, not as an argument, so it is set before each
  // call.
  Result<Status> apply(const fs::path& target, const MoveHooks& hooks = {}) {
    home.state.set_pending_choice(target);
    return apply_data_folder_choice(home.context, progress, "main", hooks);
  }
  // After a failed move: the data is where it was and the record names it.
  void expect_untouched() {
    EXPECT_EQ(tree(old()), before);
    EXPECT_EQ(read_file(home.record()), record_of(old()));
    EXPECT_EQ(home.state.root().value(), old());
    // A failed move uses up the pending choice too, so another attempt needs a new one.
    EXPECT_FALSE(home.state.take_pending_choice());
  }

  Home home;
  RecordingProgress progress;
  std::map<std::string, std::string> before;
};

// The parent folder "elsewhere" does not exist beforehand. A rename completes at once: the old
// path is gone, the record names no cleanup and no progress is sent.
TEST_F(MoveTest, OnOneFileSystemTheFolderIsRenamed) {
  const fs::path target = home.dir / "elsewhere/Pellory";
  auto status = apply(target);
  ASSERT_TRUE(status) << error_text(status);
  EXPECT_EQ(to_json(status.value()).dump(),
            R"({"path":")" + target.native() +
                R"(","isDefault":false,"problem":null,"leftBehind":null})");
  EXPECT_FALSE(present(old()));
  EXPECT_EQ(tree(target), before);
  EXPECT_EQ(read_file(home.record()), record_of(target));
  EXPECT_TRUE(progress.events.empty());
  EXPECT_EQ(home.file_system.allowed.back(), target);
  EXPECT_EQ(home.asset.allowed.back(), target);

  // The first call took the pending choice, so a second one without a new choice has nothing to
  // apply.
  auto again = apply_data_folder_choice(home.context, progress, "main");
  EXPECT_EQ(error_text(again), "Choose a folder first.");
}

// The manifest in the target makes it a data folder already, so the two are neither merged nor
// replaced.
TEST_F(MoveTest, AFolderWithDataIsSwitchedToAndTheOldOneKept) {
  const fs::path target = home.dir / "theirs";
  write_file(target / "pellory.json", "{}");
  ASSERT_TRUE(apply(target));
  EXPECT_EQ(tree(old()), before);
  EXPECT_EQ(read_file(home.record()), record_of(target));
  EXPECT_EQ(home.state.root().value(), target);
}

TEST_F(MoveTest, LeavingTheDataTheEmptyTargetIsMadeAndTheOldFolderKept) {
  const fs::path target = home.dir / "fresh/Pellory";
  home.state.set_pending_choice(target);
  // With kLeave the target is created and recorded, but nothing is renamed or copied into it, even
  // though a rename would be possible here.
  auto status = apply_data_folder_choice(home.context, progress, "main", {}, DataMove::kLeave);
  ASSERT_TRUE(status) << error_text(status);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(tree(target).empty());
  EXPECT_EQ(tree(old()), before);
  EXPECT_EQ(read_file(home.record()), record_of(target));
  EXPECT_EQ(home.state.root().value(), target);
  EXPECT_TRUE(progress.events.empty());
}

TEST_F(MoveTest, ATargetFilledSinceItWasChosenIsRefused) {
  const fs::path target = home.dir / "Pellory";
  // An entry without a manifest makes the target neither empty nor a data folder, so it can be
  // neither moved into nor switched to.
  write_file(target / "arrived.txt", "");
  auto status = apply(target);
  EXPECT_EQ(error_text(status), target.native() + " is no longer empty. Choose another folder.");
  expect_untouched();
}

TEST_F(MoveTest, WithTheOldFolderMissingTheTargetIsOnlySwitchedTo) {
  // The state now names a folder that does not exist, while the record still names the old one.
  // The move takes its source from the state, so the old folder keeps its data.
  home.state.place(home.dir / "unplugged");
  const fs::path target = home.dir / "fresh/Pellory";
  ASSERT_TRUE(apply(target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(tree(target).empty());
  EXPECT_EQ(tree(old()), before);
  EXPECT_EQ(read_file(home.record()), record_of(target));
}

TEST_F(MoveTest, AcrossFileSystemsTheFolderIsCopiedWithProgress) {
  TempFolder shm("/dev/shm");
  const fs::path target = shm / "Pellory";
  const std::uint64_t total = tree_bytes(old()).value();
  SteppingClock clock{30ms};
  std::vector<std::chrono::steady_clock::time_point> sent_at;
  struct TimedProgress : ProgressEvents {
    RecordingProgress& events;
    SteppingClock& clock;
    std::vector<std::chrono::steady_clock::time_point>& at;
    TimedProgress(RecordingProgress& e, SteppingClock& c, decltype(at) a)
        : events(e), clock(c), at(a) {}
    // Reads the clock's current value without calling its function, because a call would advance
    // it and distort the intervals being measured.
    void send(const Progress& p) override {
      events.send(p);
      at.push_back(clock.now);
    }
  } timed(progress, clock, sent_at);
  std::vector<std::string> copied;
  MoveHooks hooks;
  hooks.now = clock.function();
  hooks.copy_file = [&](const fs::path& from, const fs::path& to) {
    copied.push_back(from.lexically_relative(old()).native());
    return system_copy_file(from, to);
  };

  // Sets the choice by hand because apply() would pass the plain recorder instead of the timed
  // one.
  home.state.set_pending_choice(target);
  auto status = apply_data_folder_choice(home.context, timed, "main", hooks);
  ASSERT_TRUE(status) << error_text(status);

  EXPECT_EQ(tree(target), before);
  EXPECT_EQ(tree(old()), before);  // deleted only at the next start
  // The record names the new folder and, as its cleanup, the old one; the next start works from
  // that pair.
  EXPECT_EQ(read_file(home.record()), record_of(target, old()));
  EXPECT_EQ(home.state.root().value(), target);
  // A target without the manifest therefore shows a copy that did not finish, and restore keeps
  // the old folder in that case.
  EXPECT_EQ(copied.back(), "pellory.json");  // the manifest comes last

  ASSERT_FALSE(progress.events.empty());
  EXPECT_EQ(progress.events.back().copied_bytes, total);
  EXPECT_EQ(progress.events.back().total_bytes, total);
  // The clock's first reading, 30 ms, counts as the start of the move, so the first event must
  // also wait a full interval.
  const auto started = std::chrono::steady_clock::time_point{} + 30ms;
  // The loop stops before checking the last event's spacing, because the final report is sent
  // however soon it follows the one before.
  for (size_t i = 0; i + 1 < progress.events.size(); ++i) {
    EXPECT_LT(progress.events[i].copied_bytes, progress.events[i + 1].copied_bytes);
    EXPECT_GE(sent_at[i] - (i == 0 ? started : sent_at[i - 1]), kProgressInterval);
  }
  EXPECT_LT(progress.events.size(), copied.size());  // throttled

  // A restart runs the restore step on the same home, which deletes the old folder and drops the
  // cleanup from the record.
  Home::Restart next(home);
  EXPECT_EQ(next.run(), "");
  EXPECT_FALSE(present(old()));
  EXPECT_EQ(read_file(home.record()), record_of(target));
}

TEST_F(MoveTest, AnOldFolderOfEmptyFoldersIsCopiedWithoutProgress) {
  // This replaces the fixture's data, so the snapshot in `before` no longer describes the old
  // folder and is not used here.
  fs::remove_all(old());
  fs::create_directories(old() / "a/b");
  fs::create_directories(old() / "c");
  TempFolder shm("/dev/shm");
  ASSERT_TRUE(apply(shm / "Pellory"));
  EXPECT_TRUE(fs::is_directory(shm / "Pellory/a/b"));
  // The throttle would send a report of 0 of 0 bytes as complete, so an empty list shows that none
  // was made.
  EXPECT_TRUE(progress.events.empty());
}

TEST_F(MoveTest, ACopyThatFailsPartWayLeavesTheDataWhereItWas) {
  TempFolder shm("/dev/shm");
  const fs::path target = shm / "Pellory";
  int files = 0;
  fs::path failed_on;
  MoveHooks hooks;
  hooks.copy_file = [&](const fs::path& from, const fs::path& to) {
    // Four files are already in the target when the fifth fails, so the check below also covers
    // removing a partial copy. The failing path is noted because the order of files is not fixed.
    if (++files == 5) {
      failed_on = from;
      return std::make_error_code(std::errc::io_error);
    }
    return system_copy_file(from, to);
  };
  auto status = apply(target, hooks);
  EXPECT_EQ(error_text(status), "Couldn't copy " + failed_on.native() + ".\nInput/output error");
  EXPECT_FALSE(present(target));
  expect_untouched();
}

TEST_F(MoveTest, ACopyOfAnotherSizeIsIncomplete) {
  TempFolder shm("/dev/shm");
  fs::path cut;
  MoveHooks hooks;
  hooks.copy_file = [&](const fs::path& from, const fs::path& to) {
    const std::error_code error = system_copy_file(from, to);
    // Shortens one copy to a single byte yet still reports success, so the fault shows just in the
    // sizes. A source of one byte or less is passed over, as cutting it would not make the copy
    // shorter.
    if (cut.empty() && fs::file_size(from) > 1) {
      cut = from;
      fs::resize_file(to, 1);
    }
    return error;
  };
  auto status = apply(shm / "Pellory", hooks);
  EXPECT_EQ(error_text(status), "The copy of " + cut.native() + " is incomplete.");
  EXPECT_FALSE(present(shm / "Pellory"));
  expect_untouched();
}

TEST_F(MoveTest, AMoveThatStopsAbnormallyAnswersItsText) {
  TempFolder shm("/dev/shm");
  MoveHooks hooks;
  hooks.copy_file = [](const fs::path&, const fs::path&) -> std::error_code {
    throw std::runtime_error("the copy stopped unexpectedly");
  };
  // The exception does not leave the call: its text becomes the error as it is, without a
  // "Couldn't copy" line in front.
  EXPECT_EQ(error_text(apply(shm / "Pellory", hooks)), "the copy stopped unexpectedly");
  EXPECT_EQ(home.state.root().value(), old());
  EXPECT_EQ(tree(old()), before);
}

TEST_F(MoveTest, AReadOnlyTargetLeavesTheDataWhereItWas) {
  TempFolder shm("/dev/shm");
  // The mount point must exist before it is bound onto itself. Read-only takes a second call
  // because Linux ignores that flag on the initial bind.
  fs::create_directories(shm / "mounted");
  // A private mount namespace keeps the read-only view to this test process.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount((shm / "mounted").c_str(), (shm / "mounted").c_str(), nullptr, MS_BIND, nullptr) !=
          0 ||
      ::mount(nullptr, (shm / "mounted").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
              nullptr) != 0) {
    GTEST_SKIP() << "no permission for a read-only bind mount";
  }
  const fs::path target = shm / "mounted/Pellory";
  auto status = apply(target);
  // Creating the target folder is the step that fails, so the message names the target and not a
  // file of the old folder.
  EXPECT_EQ(error_text(status), "Couldn't copy " + target.native() + ".\nRead-only file system");
  expect_untouched();
  ::umount((shm / "mounted").c_str());
}

TEST_F(MoveTest, AFullDriveAnswersTheSystemsReason) {
  TempFolder shm("/dev/shm");
  const fs::path small = shm / "small";
  fs::create_directories(small);
  // A private mount namespace keeps the small file system to this test process.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no permission to mount a small file system";
  }
  // The cards need about 240 KB and the drive has 64 KB, so the copy fails after a few files.
  // Which file fails depends on the listing order, so just the two ends of the message are
  // compared.
  const std::string text = error_text(apply(small / "Pellory"));
  EXPECT_TRUE(text.starts_with("Couldn't copy " + old().native() + "/")) << text;
  EXPECT_TRUE(text.ends_with(".\nNo space left on device")) << text;
  expect_untouched();
  ::umount(small.c_str());
}

// A file larger than the process may write stops part way; the copy says why.
TEST(SystemCopyFile, AFileSizeLimitAnswersItsOwnReason) {
  TempFolder folder;
  constexpr rlim_t kLimit = 64 * 1024;
  write_file(folder / "big", std::string(4 * kLimit, 'x'));
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Past the limit the write fails with EFBIG instead of the signal ending the process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The limit and the signal setting apply to the whole process, so both are put back before the
  // result is checked.
  const std::error_code error = system_copy_file(folder / "big", folder / "copy");
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, std::errc::file_too_large) << error.message();
}

TEST(SystemCopyFile, CopiesTheContentAndPermissionsOverAnOldFile) {
  TempFolder folder;
  // One and a half chunks make the copy go through a full chunk and a partial one.
  const std::string content(3 * kCopyChunkBytes / 2, 'y');
  write_file(folder / "from", content);
  fs::permissions(folder / "from",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The old file is longer than the new content, so a copy that did not cut it would leave a tail
  // of 'z'.
  write_file(folder / "to", std::string(5 * kCopyChunkBytes, 'z'));
  // An error code converts to false when there is no error, so this expects success.
  EXPECT_FALSE(system_copy_file(folder / "from", folder / "to"));
  EXPECT_EQ(read_file(folder / "to"), content);
  EXPECT_EQ(fs::status(folder / "to").permissions(), fs::status(folder / "from").permissions());
  EXPECT_EQ(system_copy_file(folder / "none", folder / "to2"),
            std::errc::no_such_file_or_directory);
}

TEST_F(MoveTest, ARefusedGrantAfterTheMoveLeavesTheRecordOnTheNewFolder) {
  const fs::path target = home.dir / "granted/Pellory";
  // The grant is asked for after the folder has moved and the record is written, so a refusal
  // undoes neither; the root in memory is not changed.
  home.file_system.refusal = "the scope refused";
  EXPECT_EQ(error_text(apply(target)), "the scope refused");
  EXPECT_EQ(read_file(home.record()), record_of(target));
  EXPECT_EQ(home.state.root().value(), old());
}

TEST_F(MoveTest, UsingTheDefaultFolderMovesNothing) {
  // The status below reports no problem, so choosing the default must also clear this flag.
  home.state.mark_unreadable();
  home.state.set_pending_choice("/pending");
  auto status = use_default_data_folder(home.context, "main");
  ASSERT_TRUE(status);
  EXPECT_EQ(to_json(status.value()).dump(),
            R"({"path":")" + home.default_root().native() +
                R"(","isDefault":true,"problem":null,"leftBehind":null})");
  EXPECT_TRUE(fs::is_directory(home.default_root()));
  // The default folder is expressed by having no record, so the existing one is deleted.
  EXPECT_FALSE(present(home.record()));
  EXPECT_EQ(tree(old()), before);
  // Unlike applying a choice, this call leaves the pending one in place.
  EXPECT_EQ(home.state.take_pending_choice(), fs::path("/pending"));
}

TEST(ProgressThrottle, SendsAtMostEveryIntervalAndAlwaysTheLast) {
  struct Step {
    int at_ms;
    std::uint64_t copied, total;
    bool sent;
  } steps[] = {
      {50, 10, 100, false},   // too soon after the start
      {100, 20, 100, true},   // an interval after the start
      {150, 30, 100, false},  // too soon after the last event
      {199, 40, 100, false}, {200, 50, 100, true},
      {210, 100, 100, true},  // the last file always sends
      {211, 0, 0, true},      // an empty total is complete
  };
  std::chrono::steady_clock::time_point now{};
  RecordingProgress events;
  // The throttle is built while the clock reads zero, so its first interval ends at 100 ms. It
  // reads `now` through the reference that the loop moves on.
  ProgressThrottle throttle(events, [&] { return now; });
  for (const Step& step : steps) {
    now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(step.at_ms);
    // An event is due 100 ms after the last one sent, not after the last report: 199 is 99 ms
    // after 100 and stays silent, 200 sends.
    const size_t before = events.events.size();
    throttle.report(step.copied, step.total);
    EXPECT_EQ(events.events.size() > before, step.sent) << step.at_ms;
  }
  // The events went out at 100, 200, 210 and 211 ms, so index 1 is the one with 50 of 100 bytes.
  EXPECT_EQ(to_json(events.events[1]).dump(), R"({"copiedBytes":50,"totalBytes":100})");
}

}  // namespace
}  // namespace pellory::data_folder
