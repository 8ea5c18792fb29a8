// Work posted to the main loop that throws: the loop, and the process, go on, and a poster that
// waits for an answer hears the failure.

#include "shell/gtk/posted_work.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/gtk/plugins/main_thread.hpp"

namespace pellory::shell::gtk {
namespace {

// Longer than any posted work takes to run; a test that waits this long has failed.
constexpr gint64 kGiveUpSeconds = 20;

// Turns the default main loop until `done` is true or the time is up.
void spin_until(const std::function<bool()>& done) {
  const gint64 give_up = g_get_monotonic_time() + kGiveUpSeconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < give_up)
    g_main_context_iteration(nullptr, FALSE);
}

class PostedWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override { g_main_context_release(g_main_context_default()); }
};

struct ThrowCase {
  const char* name;
  std::function<void()> work;
  std::string text;
};

TEST_F(PostedWorkTest, ThrowingWorkIsAnsweredAndTheLoopGoesOn) {
  const ThrowCase cases[] = {
      {"standard exception", [] { throw std::runtime_error("the record broke"); },
       "the record broke"},
      {"anything else", [] { throw 42; }, "an unknown error"},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> heard;
    bool later_ran = false;
    post_idle(c.work, [&](const std::string& text) { heard = text; });
    post_idle([&] { later_ran = true; });
    spin_until([&] { return later_ran; });
    EXPECT_TRUE(later_ran);
    EXPECT_EQ(heard, c.text);
  }
}

TEST_F(PostedWorkTest, WorkThatSucceedsIsNotAnsweredAsFailed) {
  bool ran = false;
  bool failed = false;
  post_idle([&] { ran = true; }, [&](const std::string&) { failed = true; });
  spin_until([&] { return ran; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(failed);
}

// The plug-ins post from other threads; a throw there must not end the process either, and the
// work's captures (a waiting caller's answer among them) are released.
TEST_F(PostedWorkTest, ThrowingWorkPostedFromAnotherThreadLeavesTheLoopRunning) {
  auto released = std::make_shared<bool>(false);
  bool later_ran = false;
  std::thread poster([&] {
    auto guard = std::shared_ptr<void>(nullptr, [released](void*) { *released = true; });
    plugins::post_to_main([guard] { throw std::logic_error("bad state"); });
    plugins::post_to_main([&] { later_ran = true; });
  });
  poster.join();
  spin_until([&] { return later_ran && *released; });
  EXPECT_TRUE(later_ran);
  EXPECT_TRUE(*released);
}

}  // namespace
}  // namespace pellory::shell::gtk
