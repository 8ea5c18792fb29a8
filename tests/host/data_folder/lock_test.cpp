// One writer per data folder: a folder that another process holds is neither written nor
// moved to, and a start that finds its folder held changes nothing in it.

#include "data_folder/lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "data_folder/move.hpp"
#include "data_folder/restore.hpp"
#include "storage/data_writes.hpp"
#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::Home;
using testing::present;
using testing::read_file;
using testing::record_of;
using testing::write_file;

// Another process that holds `folder` until the object goes; it ends as a crash would.
class OtherInstance {
 public:
  explicit OtherInstance(const fs::path& folder) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      auto claimed = claim_folder(folder, Holder{static_cast<long>(::getpid()), "/no/socket"});
      const char held = claimed && claimed.value().held ? 'y' : 'n';
      (void)::write(ready[1], &held, 1);
      ::pause();
      _exit(0);
    }
    ::close(ready[1]);
    char held = 'n';
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    ::close(ready[0]);
  }
  ~OtherInstance() { end(); }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  long pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(FolderLock, AFolderHeldElsewhereIsNotWrittenUntilItsHolderEnds) {
  Home home;
  const fs::path root = home.dir / "Pellory";
  fs::create_directories(root);
  home.state.place(root);
  OtherInstance other(root);
  const std::string in_use = root.native() + " is in use by another running Pellory (process " +
                             std::to_string(other.pid()) + ").";

  auto claimed = claim_folder(root, this_process("/mine"));
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(claimed.value().taken_by);
  EXPECT_EQ(claimed.value().taken_by->pid, other.pid());
  EXPECT_EQ(claimed.value().taken_by->socket, "/no/socket");
  auto write = storage::write_data_text(home.state, "main", (root / "a.json").native(), "{}");
  EXPECT_EQ(write ? std::string() : error_text(write), in_use);
  EXPECT_FALSE(present(root / "a.json"));

  other.end();  // the system lets the lock go with the process
  EXPECT_TRUE(storage::write_data_text(home.state, "main", (root / "a.json").native(), "{}"));
  EXPECT_EQ(holder_of(root)->pid, static_cast<long>(::getpid()));  // ours now
}

TEST(FolderLock, MovingOrSwitchingToAFolderHeldElsewhereIsRefused) {
  Home home;
  const fs::path mine = home.dir / "mine", theirs = home.dir / "theirs";
  write_file(mine / "pellory.json", "{}");
  write_file(theirs / "pellory.json", "{}");
  home.state.place(mine);
  OtherInstance other(theirs);
  home.state.set_pending_choice(theirs);
  testing::RecordingProgress progress;
  auto status = apply_data_folder_choice(home.context, progress, "main", MoveHooks{});
  EXPECT_EQ(status ? std::string() : error_text(status),
            theirs.native() + " is in use by another running Pellory (process " +
                std::to_string(other.pid()) + ").");
  EXPECT_EQ(home.state.root().value(), mine);
  EXPECT_FALSE(present(home.record()));

  // Our own folder, held by us since our first write, stays ours across a move.
  ASSERT_TRUE(storage::write_data_text(home.state, "main", (mine / "a.json").native(), "{}"));
  home.state.set_pending_choice(home.dir / "third");
  ASSERT_TRUE(apply_data_folder_choice(home.context, progress, "main", MoveHooks{}));
  EXPECT_EQ(holder_of(home.dir / "third")->pid, static_cast<long>(::getpid()));
}

TEST(FolderLock, AStartThatFindsItsFolderHeldChangesNothing) {
  Home home;
  const fs::path root = home.dir / "new", old = home.dir / "old";
  write_file(root / "pellory.json", "{}");
  write_file(old / "pellory.json", "{}");
  write_file(home.record(), record_of(root, old));
  OtherInstance other(root);

  std::ostringstream errors;
  const auto taken = restore(home.context, errors);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->folder, root);
  EXPECT_EQ(taken->holder.pid, other.pid());
  EXPECT_EQ(errors.str(), "");
  EXPECT_TRUE(present(old / "pellory.json"));  // the pending cleanup is the holder's to do
  EXPECT_EQ(read_file(home.record()), record_of(root, old));
  EXPECT_FALSE(home.state.root());
}

// A folder placed at start that the user then leaves for another (its settings file can't be
// read, or the saved location can't) keeps no lock file: only a write makes one. A lock file an
// earlier run made is taken at start all the same, so that a second start finds the folder held.
TEST(FolderLock, AFolderLeftAtStartForAnotherKeepsNoLockFileOfThisRun) {
  struct Case {
    std::string name;
    bool earlier_lock_file;
    // Lays out the home and answers the folder the start places.
    std::function<fs::path(Home&)> lay_out;
  };
  const auto unreadable_settings = [](Home& home) {
    const fs::path folder = home.dir / "drive/Pellory";
    write_file(folder / "canvases/Reading/.pellory/canvas.json", "{}");
    EXPECT_EQ(::mkfifo((folder / "pellory.json").c_str(), 0600), 0);
    write_file(home.record(), record_of(folder));
    return folder;
  };
  const auto unreadable_location = [](Home& home) {
    const fs::path folder = home.dir / "Documents/Pellory";
    write_file(folder / "pellory.json", "{}");
    write_file(home.record(), "not a record");
    return folder;
  };
  const Case cases[] = {
      {"a recorded folder whose settings file can't be read", false, unreadable_settings},
      {"the default folder, when the saved location can't be read", false, unreadable_location},
      {"a folder an earlier run wrote to", true,
       [&](Home& home) {
         const fs::path folder = unreadable_settings(home);
         write_file(folder / std::string(kLockFileName), "");
         return folder;
       }},
  };
  for (const auto& [name, earlier_lock_file, lay_out] : cases) {
    Home home;
    const fs::path placed = lay_out(home);
    const fs::path lock_file = placed / std::string(kLockFileName);
    std::ostringstream errors;
    EXPECT_FALSE(restore(home.context, errors)) << name;
    EXPECT_EQ(home.state.root().value(), placed) << name;
    EXPECT_EQ(holder_of(placed).has_value(), earlier_lock_file) << name;

    // The user starts afresh in another folder, and Pellory writes there.
    const fs::path fresh = home.dir / "fresh";
    home.state.set_pending_choice(fresh);
    testing::RecordingProgress progress;
    ASSERT_TRUE(
        apply_data_folder_choice(home.context, progress, "main", MoveHooks{}, DataMove::kLeave))
        << name;
    ASSERT_TRUE(
        storage::write_data_text(home.state, "main", (fresh / "pellory.json").native(), "{}"))
        << name;
    EXPECT_EQ(present(lock_file), earlier_lock_file) << name;
    EXPECT_FALSE(holder_of(placed)) << name;
    EXPECT_EQ(holder_of(fresh)->pid, static_cast<long>(::getpid())) << name;
  }
}

TEST(FolderLock, ACleanupFolderHeldElsewhereIsLeftBehind) {
  Home home;
  const fs::path root = home.dir / "new", old = home.dir / "old";
  write_file(root / "pellory.json", "{}");
  write_file(old / "pellory.json", "{}");
  write_file(home.record(), record_of(root, old));
  OtherInstance other(old);
  std::ostringstream errors;
  EXPECT_FALSE(restore(home.context, errors));
  EXPECT_TRUE(present(old / "pellory.json"));
  EXPECT_EQ(home.state.left_behind(), old);
  EXPECT_EQ(home.state.root().value(), root);
}

}  // namespace
}  // namespace pellory::data_folder
