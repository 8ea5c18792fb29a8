// One writer per data folder: a folder that another process holds is neither written nor
// moved to, and a start that finds its folder held changes nothing in it.

#include "data_folder/lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // Our own folder, held by us, stays ours across a switch back and forth.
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
