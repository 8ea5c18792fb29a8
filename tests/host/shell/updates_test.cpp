// The update state: which events a check sends, what stays held, and what install answers,
// with a fake updater component.

#include "program/updates.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace pellory::update {
namespace {

// A scripted updater: what the next check offers, whether downloads and installs work.
struct FakeUpdater {
  std::optional<std::string> offered;
  bool check_fails = false;
  bool download_fails = false;
  bool install_fails = false;
  // Holds each version whose download was started, failed ones included, because the push comes
  // before the failure check. `installed` holds only packages whose install succeeded.
  std::vector<std::string> downloads;
  std::vector<std::string> installed;
  // Runs inside the check before its outcome is chosen, so a test can count checks or call back
  // into Updates while one is under way.
  std::function<void()> during_check;

  // The callbacks capture `this`, so the FakeUpdater has to outlive the Updates built from it.
  // They read the fields when called: changing a flag between two checks changes the next outcome.
  Component component() {
    return Component{
        .check = [this]() -> Result<std::optional<Offer>> {
          if (during_check) during_check();
          if (check_fails) return fail("service unreachable");
          if (!offered) return std::optional<Offer>{};
          // Copied into the download callback, so that a later change of `offered` cannot alter
          // which version this offer downloads.
          const std::string version = *offered;
          return std::optional<Offer>{Offer{version, [this, version]() -> Result<std::string> {
                                              downloads.push_back(version);
                                              if (download_fails) return fail("bad signature");
                                              return "package " + version;
                                            }}};
        },
        .install = [this](std::string_view package) -> Result<void> {
          if (install_fails) return fail("disk full");
          installed.emplace_back(package);
          return {};
        },
    };
  }
};

class UpdatesTest : public ::testing::Test {
 protected:
  // Returns the events since the last call and empties the list, so each expectation covers only
  // the steps after the previous one.
  std::vector<std::string> take_events() { return std::exchange(events, {}); }

  FakeUpdater fake;
  std::ostringstream errors;
  std::vector<std::string> events;
  // Declared last so that it is built after, and destroyed before, the fake, the error stream and
  // the event list its callbacks use.
  Updates updates{fake.component(), [this](const State& s) { events.push_back(to_json(s).dump()); },
                  errors};
};

TEST_F(UpdatesTest, StartsIdleAndEachEmptyCheckSendsCheckingThenUpToDate) {
  EXPECT_EQ(to_json(updates.state()).dump(), R"({"kind":"idle"})");
  updates.check();
  // The state is already upToDate here, yet with nothing held the second check announces both
  // states again.
  updates.check();
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{R"({"kind":"checking"})", R"({"kind":"upToDate"})",
                                      R"({"kind":"checking"})", R"({"kind":"upToDate"})"}));
}

TEST_F(UpdatesTest, AnOfferIsDownloadedHeldAndInstalled) {
  fake.offered = "0.5.0";
  updates.check();
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"({"kind":"checking"})",
                                                     R"({"kind":"downloading","version":"0.5.0"})",
                                                     R"({"kind":"ready","version":"0.5.0"})"}));
  // The same version offered again is neither downloaded again nor announced.
  updates.check();
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(fake.downloads.size(), 1u);

  ASSERT_TRUE(updates.install().ok());
  // The component receives the string its download returned, `package 0.5.0`, not the bare
  // version.
  EXPECT_EQ(fake.installed, std::vector<std::string>{"package 0.5.0"});
  // A second press while the first installs finds nothing held.
  auto again = updates.install();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, kNothingReadyText);
}

// While a version is held, checks run quietly: neither checking, downloading nor a failure is
// announced. Events come only when the held version changes, as with ready for 0.6.0, or when it
// is withdrawn.
TEST_F(UpdatesTest, AHeldUpdateSurvivesFailuresAndANewerOneReplacesIt) {
  fake.offered = "0.5.0";
  updates.check();
  take_events();

  fake.check_fails = true;  // a failing daily check: only the error line
  updates.check();
  EXPECT_TRUE(take_events().empty());
  EXPECT_NE(errors.str().find("the update check failed: service unreachable\n"), std::string::npos);

  fake.check_fails = false;
  fake.offered = "0.6.0";
  fake.download_fails = true;  // the newer one fails: the older stays ready
  updates.check();
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(updates.held_version(), "0.5.0");

  fake.download_fails = false;
  // The failed download does not count against 0.6.0: the next check tries it again, and success
  // replaces 0.5.0.
  updates.check();
  EXPECT_EQ(take_events(), std::vector<std::string>{R"({"kind":"ready","version":"0.6.0"})"});

  fake.offered.reset();  // nothing offered any more: the held one is dropped
  updates.check();
  EXPECT_EQ(take_events(), std::vector<std::string>{R"({"kind":"upToDate"})"});
  EXPECT_EQ(updates.held_version(), std::nullopt);
}

TEST_F(UpdatesTest, FailuresWithNothingHeldShowFailed) {
  struct Case {
    const char* name;
    bool check_fails;
    bool download_fails;
  };
  // The offer is set in both cases, so the first fails through the check alone. Both share the
  // fixture's Updates, so the second starts from the failed state the first left and must end
  // there again.
  for (const Case c : {Case{"check", true, false}, Case{"download", false, true}}) {
    fake.offered = "0.5.0";
    fake.check_fails = c.check_fails;
    fake.download_fails = c.download_fails;
    updates.check();
    EXPECT_EQ(to_json(updates.state()).dump(), R"({"kind":"failed"})") << c.name;
    EXPECT_EQ(updates.held_version(), std::nullopt) << c.name;
  }
}

TEST_F(UpdatesTest, AFailedInstallShowsFailedAndDropsTheUpdate) {
  fake.offered = "0.5.0";
  updates.check();
  fake.install_fails = true;
  auto installed = updates.install();
  ASSERT_FALSE(installed.ok());
  // The caller gets the fixed text, while the cause, `disk full`, goes to the error stream.
  EXPECT_EQ(installed.error().message, kInstallFailedText);
  EXPECT_NE(errors.str().find("the update could not be installed: disk full\n"), std::string::npos);
  EXPECT_EQ(to_json(updates.state()).dump(), R"({"kind":"failed"})");
  EXPECT_FALSE(updates.install().ok());
}

TEST_F(UpdatesTest, ACheckDuringACheckChangesNothing) {
  int checks = 0;
  fake.during_check = [&] {
    ++checks;
    // The nested call is on the same thread, so waiting for the outer check would deadlock. The
    // condition limits the nesting: a second check that did get through would raise the count to 2
    // and fail the test instead of recursing without end.
    if (checks == 1) updates.check();  // returns at once: the first still runs
  };
  updates.check();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(to_json(updates.state()).dump(), R"({"kind":"upToDate"})");
}

TEST(UpdatesWindows, OnlyMainManagesUpdates) {
  EXPECT_TRUE(ensure_main("main").ok());
  for (const char* label : {"card-1", "pad", ""}) {
    auto refused = ensure_main(label);
    ASSERT_FALSE(refused.ok()) << label;
    EXPECT_EQ(refused.error().message, kNotMainText);
  }
}

TEST(UpdateTaskTest, ChecksAfterTheFirstDelayThenEachPeriodUntilDestroyed) {
  FakeUpdater fake;
  // Atomic because the task runs its checks on another thread while this one polls the count.
  std::atomic<int> checks{0};
  fake.during_check = [&] { ++checks; };
  std::ostringstream errors;
  Updates updates(fake.component(), nullptr, errors);
  {
    UpdateTask task(updates, std::chrono::milliseconds(20), std::chrono::milliseconds(20));
    // Allows up to 200 sleeps of 10 ms, about two seconds, for three checks that are due after
    // roughly 60 ms. A quick run leaves the loop early.
    for (int waited = 0; waited < 200 && checks < 3; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Read after the block has destroyed the task. The 60 ms that follow span three periods, enough
  // for a check that outlived the task to show up.
  const int at_end = checks;
  EXPECT_GE(at_end, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(checks, at_end);
}

TEST(UpdateTaskTest, TheFirstCheckWaitsForItsDelay) {
  FakeUpdater fake;
  std::atomic<int> checks{0};
  fake.during_check = [&] { ++checks; };
  std::ostringstream errors;
  Updates updates(fake.component(), nullptr, errors);
  {
    UpdateTask task(updates, std::chrono::hours(1), std::chrono::hours(1));
    // Far shorter than the hour, so a count above 0 would mean that a check ran at the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }  // stopping does not wait for the hour
  EXPECT_EQ(checks, 0);
}

}  // namespace
}  // namespace pellory::update
