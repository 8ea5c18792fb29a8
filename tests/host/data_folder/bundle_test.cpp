/*
 * Checks the offer to move the app off a read-only volume, from the question asked to the moved
 * copy opening. The fixture's tests call offer_move() or move_into_applications() on a Host built
 * from three fakes: one records dialogs, one records exits, and one points the paths, the volume
 * state and the copy command at a temporary folder. The fake dialog keeps the question's callback,
 * so a test chooses the first button by calling dialogs.first() after offer_move(). The bundle
 * layout check and the real volume flag are tested without the fixture.
 */
#include "bundle/bundle.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support.hpp"

namespace pellory::mac_bundle {
namespace {

using testing::present;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using namespace std::chrono_literals;

// ask() stores the callback without running it, so a test that never calls `first` behaves as if
// the user had chosen the second button.
class FakeDialogs : public Dialogs {
 public:
  void ask(const Question& question, std::function<void()> on_first) override {
    asked.push_back(question.title + "|" + question.message + "|" + question.first + "|" +
                    question.second);
    first = std::move(on_first);
  }
  void warn(const std::string& title, const std::string& message) override {
    warned.push_back(title + "|" + message);
  }
  std::vector<std::string> asked, warned;
  std::function<void()> first;  // what choosing the first button would run
};

class FakeApplication : public Application {
 public:
  void exit(int code) override { exits.push_back(code); }
  std::vector<int> exits;
};

// A bundle laid out under a temporary folder, on a volume the test declares read-only, with
// candidate folders of its own instead of "/Applications".
class FakeSystem : public System {
 public:
  std::optional<fs::path> executable() const override { return exe; }
  // Only the bundle's exact path counts as read-only; a path inside it, or the volume itself,
  // answers false.
  bool on_read_only_volume(const fs::path& path) const override {
    return read_only && path == volume / "Pellory.app";
  }
  std::optional<fs::path> home() const override { return home_folder; }
  std::vector<fs::path> applications_folders(const fs::path&) const override { return candidates; }
  std::vector<std::string> copy_command(const fs::path& from, const fs::path& to) const override {
    if (copy_tool.empty()) return System::copy_command(from, to);
    // With `sh -c` the argument after the script becomes $0, so the extra "sh" makes `from` $1 and
    // `to` $2.
    return {"/bin/sh", "-c", copy_tool, "sh", from.native(), to.native()};
  }
  long process_id() const override { return pid; }

  fs::path volume;
  std::optional<fs::path> exe, home_folder;
  bool read_only = true;
  std::vector<fs::path> candidates;
  std::string copy_tool;  // a shell script standing in for the copy tool, when set
  long pid = 0;
};

// Writes its mark beside itself, so the place where "opened" appears tells which copy was started.
constexpr const char* kMarkerScript = "#!/bin/sh\necho opened > \"$(dirname \"$0\")/opened\"\n";

class BundleTest : public ::testing::Test {
 protected:
  // Neither candidate folder is made here. The volume set here must agree with bundle(), because
  // the fake compares paths with volume / "Pellory.app".
  void SetUp() override {
    system.volume = dir / "Volume";
    system.exe = bundle() / "Contents/MacOS/pellory";
    write_file(*system.exe, kMarkerScript);
    fs::permissions(*system.exe, fs::perms::owner_all);
    system.home_folder = dir / "home";
    system.candidates = {dir / "Applications", dir / "home/Applications"};
  }
  fs::path bundle() const { return dir / "Volume/Pellory.app"; }

  TempFolder dir;
  FakeDialogs dialogs;
  FakeApplication application;
  FakeSystem system;
  Host host{dialogs, application, system};
};

const std::string kMoveOffer =
    "Move Pellory to your Applications folder?|Pellory can only update itself from your "
    "Applications folder.|Move to Applications|Not Now";
const std::string kAlreadyThere =
    "Pellory is already in your Applications folder|This copy can't update itself. Open the one "
    "in Applications instead?|Open It|Not Now";
const std::string kFailed =
    "Pellory couldn't move to your Applications folder|Drag Pellory into your Applications "
    "folder in Finder, then open it from there.\n\n";

// Each rejected path under Disk breaks one condition: "contents" in lower case, a folder without
// the .app ending, and a bundle that was never created.
TEST(BundleOf, OnlyTheExactLayout) {
  TempFolder dir;
  fs::create_directories(dir / "Disk/Pellory.app/Contents/MacOS");
  fs::create_directories(dir / "Disk/Lower.app/contents/MacOS");
  fs::create_directories(dir / "Disk/Plain/Contents/MacOS");
  struct Case {
    fs::path executable;
    std::optional<fs::path> bundle;
  } cases[] = {
      {dir / "Disk/Pellory.app/Contents/MacOS/pellory", dir / "Disk/Pellory.app"},
      {dir / "Disk/Lower.app/contents/MacOS/pellory", std::nullopt},
      {dir / "Disk/Plain/Contents/MacOS/pellory", std::nullopt},
      {dir / "Disk/Gone.app/Contents/MacOS/pellory", std::nullopt},  // folders must exist
      {"/usr/local/bin/pellory", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bundle_of(c.executable), c.bundle) << c.executable;
}

// Each half removes one condition: first the layout is right but the volume is writable, then the
// executable lies outside a bundle.
TEST_F(BundleTest, NoOfferOutsideABundleOrOnAWritableVolume) {
  system.read_only = false;
  offer_move(host);
  system.read_only = true;
  system.exe = dir / "bin/pellory";
  offer_move(host);
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(BundleTest, TheFirstCandidateWithACopyIsOffered) {
  write_file(dir / "Applications/Pellory.app/Contents/MacOS/pellory", kMarkerScript);
  fs::create_directories(dir / "home/Applications/Pellory.app");
  offer_move(host);
  ASSERT_EQ(dialogs.asked, std::vector<std::string>{kAlreadyThere});
  EXPECT_TRUE(application.exits.empty());  // "Not Now" runs nothing
}

TEST_F(BundleTest, MovingCopiesIntoTheFirstWritableCandidateAndSwitches) {
  // A plain file can't have folders beneath it, so the first candidate can't be created and the
  // move has to go on to the second.
  write_file(dir / "blocked", "a file where a folder should be");
  system.candidates = {dir / "blocked/Applications", dir / "home/Applications"};
  write_file(dir / "home/Applications/.Pellory.app.partial/stale", "left by a broken move");
  pid_t waiting = ::fork();  // stands in for this process: the switch waits for it to end
  if (waiting == 0) {
    std::this_thread::sleep_for(500ms);
    // _exit() keeps the child from running the destructors and exit handlers it inherited from the
    // test process.
    _exit(0);
  }
  system.pid = waiting;

  offer_move(host);
  ASSERT_EQ(dialogs.asked, std::vector<std::string>{kMoveOffer});
  // The copy must be complete and the exit recorded when this returns: the checks below read both
  // without waiting.
  dialogs.first();

  const fs::path moved = dir / "home/Applications/Pellory.app";
  EXPECT_EQ(read_file(moved / "Contents/MacOS/pellory"), kMarkerScript);
  EXPECT_FALSE(present(dir / "home/Applications/.Pellory.app.partial"));
  EXPECT_TRUE(dialogs.warned.empty());
  EXPECT_EQ(application.exits, std::vector<int>{0});
  EXPECT_TRUE(present(bundle()));  // the copy on the volume stays

  // The new copy opens once the old process has ended, not before.
  EXPECT_FALSE(present(moved / "Contents/MacOS/opened"));
  ::waitpid(waiting, nullptr, 0);
  // Another process opens the copy, so its mark appears at some later moment; 50 tries of 100 ms
  // allow about 5 seconds.
  for (int i = 0; i < 50 && !present(moved / "Contents/MacOS/opened"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(read_file(moved / "Contents/MacOS/opened"), "opened\n");
}

TEST_F(BundleTest, WhenEveryCandidateFailsTheLastErrorIsShown) {
  // The spaces around the message are there to be trimmed. $2 is the destination, so the warning
  // shows which candidate failed last.
  system.copy_tool = "echo \"  cannot copy to $2  \" >&2; exit 1";
  EXPECT_FALSE(move_into_applications(host, bundle(), system.candidates));
  offer_move(host);
  dialogs.first();
  ASSERT_EQ(dialogs.warned.size(), 1u);
  EXPECT_EQ(dialogs.warned[0], kFailed + "cannot copy to " +
                                   (dir / "home/Applications/.Pellory.app.partial").native());
  EXPECT_FALSE(present(dir / "Applications/.Pellory.app.partial"));
  EXPECT_TRUE(application.exits.empty());
}

TEST_F(BundleTest, ACopyToolThatCannotStartIsAFailure) {
  // Setting copy_tool would still start /bin/sh, so a program that can't be started at all needs
  // its own override.
  struct Missing : FakeSystem {
    std::vector<std::string> copy_command(const fs::path&, const fs::path&) const override {
      return {"/nonexistent/ditto"};
    }
  } missing;
  missing.candidates = system.candidates;
  Host missing_host{dialogs, application, missing};
  auto moved = move_into_applications(missing_host, bundle(), missing.candidates);
  EXPECT_EQ(error_text(moved), "No such file or directory");
}

// The root path has an empty file name, which leaves nothing to call the copy in the target
// folder.
TEST_F(BundleTest, ABundleWithoutANameCannotMove) {
  auto moved = move_into_applications(host, "/", system.candidates);
  EXPECT_EQ(error_text(moved), "/ has no name");
}

// Uses the real System. The folder is bind-mounted onto itself and then remounted, because Linux
// ignores the read-only flag in the call that makes a bind mount.
TEST(ReadOnlyVolume, TheVolumeFlagIsRead) {
  TempFolder dir;
  const System real;
  EXPECT_FALSE(real.on_read_only_volume(dir.path()));
  // A private mount namespace keeps the read-only view to this test process.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, dir.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
          0) {
    GTEST_SKIP() << "no permission for a read-only bind mount";
  }
  EXPECT_TRUE(real.on_read_only_volume(dir.path()));
  ::umount(dir.path().c_str());
}

}  // namespace
}  // namespace pellory::mac_bundle
