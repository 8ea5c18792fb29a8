/*
 * Runs plug-in commands through their own handlers, with no page behind them, and checks what they
 * answer and what reaches the system. The fixture takes the handlers from `plugin_calls`, giving
 * it runners that do their work on the spot, and keeps them by command name. A test's `call` looks
 * one up, runs it and returns what the reply recorded. Addresses and paths that a command passes
 * on land in a recording opener instead of the desktop, so a test can show that a refused one got
 * no further.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "local_http_server.hpp"
#include "scope_fixture.hpp"
#include "shell/plugins/http_fetch.hpp"
#include "shell/plugins/plugins.hpp"

namespace pellory::shell::plugins {
namespace {

using nlohmann::json;
using testing::ScopeFixture;

// Both stay empty until a reply comes. `EXPECT_TRUE(answer.value)` asks only whether a value came,
// so a JSON `false` would pass it too.
struct Answer {
  std::optional<json> value;
  std::optional<std::string> error;
};

class RecordingReply final : public Reply {
 public:
  explicit RecordingReply(Answer& answer) : answer_(answer) {}
  void ok(nlohmann::ordered_json value) override { answer_.value = std::move(value); }
  void fail(std::string text) override { answer_.error = std::move(text); }

 private:
  Answer& answer_;
};

class RecordingOpener final : public SystemOpener {
 public:
  void open_url(std::string_view url, Done done) override {
    opened.emplace_back(url);
    done({});
  }
  void reveal(const fs::path& path, Done done) override {
    revealed.push_back(path);
    done({});
  }
  void open(const fs::path& path, Done done) override {
    // Goes into the same list as `reveal`, so a count of `revealed` covers both.
    revealed.push_back(path);
    done({});
  }
  std::vector<std::string> opened;
  std::vector<fs::path> revealed;
};

class PluginCommands : public ::testing::Test {
 protected:
  PluginCommands() {
    // The reply writes into a local of `call`, so the work must end before `call` returns; a
    // runner that put it off would write to an `Answer` that is gone.
    const auto in_place = [](std::function<void()> work) { work(); };
    for (auto& command : plugin_calls({fixture.scope, opener, in_place, in_place})) {
      handlers.emplace(command.name, std::move(command.call));
    }
  }

  Answer call(const std::string& command, json args, const std::string& window = "main") {
    Answer answer;
    Call call;
    call.command = command;
    call.window_label = window;
    call.args = std::move(args);
    // `at` throws for a name that was not registered, so a misspelt command fails its test.
    handlers.at(command)(call, std::make_shared<RecordingReply>(answer));
    return answer;
  }

  // The handlers are built from the scope and the opener, so they are declared last and destroyed
  // first.
  ScopeFixture fixture;
  RecordingOpener opener;
  std::map<std::string, PluginCall> handlers;
};

TEST_F(PluginCommands, FileSystemCommandsReadInsideTheScopeOnly) {
  EXPECT_EQ(call("fs.read_text_file", {{"path", fixture.at("data/a.txt")}}).value, "inside");
  EXPECT_EQ(call("fs.exists", {{"path", fixture.at("data/nope")}}).value, false);
  auto refused = call("fs.read_text_file", {{"path", fixture.at("outside/secret.txt")}});
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->starts_with(kForbiddenPathText));
  EXPECT_TRUE(call("fs.read_dir", {{"path", 3}}).error);
  const json batch = {fixture.at("data/a.txt"), fixture.at("outside/secret.txt")};
  // One refused path does not fail the batch: its item carries the error in its own place. Should
  // the whole call fail, `read` is null and indexing it throws, which fails the test.
  const json read = call("fs.read_text_files", {{"paths", batch}}).value.value_or(nullptr);
  EXPECT_EQ(read[0], json({{"text", "inside"}}));
  EXPECT_TRUE(read[1]["error"].get<std::string>().starts_with(kForbiddenPathText));
}

TEST_F(PluginCommands, OpenerHandsOnlyAllowedAddressesToTheSystem) {
  EXPECT_TRUE(call("opener.open_url", {{"url", "https://example.com/"}}).value);
  EXPECT_TRUE(call("opener.open_url", {{"url", "mailto:a@example.com"}}).value);
  EXPECT_TRUE(call("opener.open_url", {{"url", "file:///etc/passwd"}}).error);
  EXPECT_TRUE(call("opener.open_url", {{"url", "/usr/bin/xterm"}}).error);
  // The whole list is compared, so a refused address that still reached the opener would show
  // here.
  EXPECT_EQ(opener.opened,
            (std::vector<std::string>{"https://example.com/", "mailto:a@example.com"}));
}

TEST_F(PluginCommands, RevealShowsOnlyExistingItemsInsideTheScope) {
  EXPECT_TRUE(call("opener.reveal_item_in_dir", {{"path", fixture.at("data/sub/b.bin")}}).value);
  EXPECT_TRUE(
      call("opener.reveal_item_in_dir", {{"path", fixture.at("outside/secret.txt")}}).error);
  EXPECT_TRUE(call("opener.reveal_item_in_dir", {{"path", fixture.at("data/gone.txt")}}).error);
  ASSERT_EQ(opener.revealed.size(), 1u);
  EXPECT_EQ(opener.revealed[0], fs::canonical(fixture.data() / "sub" / "b.bin"));
}

TEST_F(PluginCommands, AFetchKeepsNoMoreThanItsCallerAsks) {
  testing::LocalHttpServer server;
  const std::string big = server.url("/big");  // 1000 bytes
  // The bound is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. The error names
  // the limit, not the body's size, and a limit that is no usable number is refused, not ignored.
  EXPECT_TRUE(call("http.fetch", {{"id", 1}, {"url", big}, {"maxBytes", 1000}}).value);
  EXPECT_TRUE(call("http.fetch", {{"id", 2}, {"url", big}}).value);
  auto refused = call("http.fetch", {{"id", 3}, {"url", big}, {"maxBytes", 999}});
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(*refused.error, std::string(kBodyTooLargeText) + "999 bytes");
  EXPECT_TRUE(call("http.fetch", {{"id", 4}, {"url", big}, {"maxBytes", "all"}}).error);
  EXPECT_TRUE(call("http.fetch", {{"id", 5}, {"url", big}, {"maxBytes", -1}}).error);
}

TEST_F(PluginCommands, FetchNeedsAnIdAndRefusesOtherSchemes) {
  EXPECT_TRUE(call("http.fetch", {{"url", "https://example.com/"}}).error);  // no id
  auto refused = call("http.fetch", {{"id", 1}, {"url", "file:///etc/passwd"}});
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->starts_with("the address is not allowed"));
  EXPECT_TRUE(call("http.fetch_cancel", {{"id", 99}}).value);  // unknown ids are no error
}

}  // namespace
}  // namespace pellory::shell::plugins
