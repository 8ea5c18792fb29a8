#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "shell/args.hpp"
#include "shell/window_commands.hpp"
#include "support.hpp"

namespace pellory::shell {
namespace {

using nlohmann::json;
using testing::call_of;
using testing::FakeApp;
using testing::RecordingReply;

struct ArgCase {
  json args;
  const char* error;  // null: accepted
};

TEST(Arguments, NameTheCommandAndTheKey) {
  const ArgCase cases[] = {
      {{{"path", "a"}}, nullptr},
      {json::object(), "command write_data_text: missing argument `path`"},
      {{{"path", nullptr}}, "command write_data_text: missing argument `path`"},
      {{{"path", 3}}, "command write_data_text: argument `path` must be a string"},
      {{{"path", {"a"}}}, "command write_data_text: argument `path` must be a string"},
  };
  for (const auto& c : cases) {
    auto taken = string_arg(call_of("write_data_text", "main", c.args), "path");
    if (!c.error) {
      EXPECT_TRUE(taken.ok()) << c.args;
    } else {
      ASSERT_FALSE(taken.ok()) << c.args;
      EXPECT_EQ(taken.error().message, c.error);
    }
  }
  auto id = unsigned_arg(call_of("event.unlisten", "main", {{"id", -1}}), "id");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message,
            "command event.unlisten: argument `id` must be an unsigned integer");
}

TEST(Bridge, ArgumentsMustBeAnObject) {
  EXPECT_TRUE(json_call("quit", "", "main").ok());
  EXPECT_TRUE(json_call("quit", "null", "main").ok());
  EXPECT_TRUE(json_call("quit", R"({"a":1})", "main").ok());
  for (const char* text : {"[1]", "3", "\"x\"", "{", "{} x"}) {
    auto call = json_call("quit", text, "main");
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_EQ(call.error().message, "command quit: the arguments must be an object");
  }
  EXPECT_FALSE(json_call("", "{}", "main").ok());
  EXPECT_FALSE(json_call(std::string(kCommandNameMaxBytes + 1, 'a'), "{}", "main").ok());
}

TEST(Bridge, OnlyPagesOfTheAppOriginMayCall) {
  const std::pair<const char*, bool> cases[] = {
      {"pellory://localhost", true},        {"pellory://localhost/index.html?card=a", true},
      {"pellory://localhost#x", true},      {"pellory://localhost.example/", false},
      {"pellory://localhost@evil/", false}, {"http://127.0.0.1:8080/", false},
      {"data:text/html,hi", false},         {"about:blank", false},
  };
  for (const auto& [uri, allowed] : cases) {
    EXPECT_EQ(is_app_page(uri, "pellory://localhost"), allowed) << uri;
  }
}

TEST(Bridge, TokensAreFreshAndComparedWhole) {
  const std::string token = new_bridge_token();
  EXPECT_EQ(token.size(), 2 * kBridgeTokenBytes);
  EXPECT_NE(token, new_bridge_token());
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token, token.substr(1)));
  EXPECT_FALSE(token_matches(token, token.substr(0, token.size() - 1) + "g"));
  EXPECT_FALSE(token_matches("", ""));
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add_plugin_commands(window_commands());
    registry.add_plugin_commands(event_commands());
    registry.add_program_command("data_folder", [this](Application&, const Call&, ReplyPtr r) {
      ++program_runs;
      r->ok(nullptr);
    });
    app.add("main");
    app.add("card-1");
    app.add("pad-focus");
  }

  std::shared_ptr<RecordingReply> call(const std::string& command, const std::string& window,
                                       json args = json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    registry.handle(app, call_of(command, window, std::move(args)), reply);
    return reply;
  }

  CommandRegistry registry;
  FakeApp app;
  int program_runs = 0;
};

TEST_F(RegistryTest, UnknownNamesAndMissingGrantsAreRefusedBeforeAnyHandler) {
  EXPECT_EQ(call("nope", "main")->error, "unknown command: nope");
  EXPECT_EQ(call("window.set_theme", "card-1", {{"theme", "dark"}})->error,
            "command window.set_theme is not allowed in the window \"card-1\"");
  EXPECT_EQ(call("event.emit", "capture-3", {{"event", "x"}})->error,
            "command event.emit is not allowed in the window \"capture-3\"");
  EXPECT_EQ(app.windows["card-1"]->log, "");
  EXPECT_EQ(app.windows["main"]->log, "");
}

TEST_F(RegistryTest, ProgramCommandsRunForEveryWindow) {
  for (const char* window : {"main", "card-1", "pad-focus", "capture-3"}) {
    EXPECT_TRUE(call("data_folder", window)->value.has_value()) << window;
  }
  EXPECT_EQ(program_runs, 4);
}

TEST_F(RegistryTest, SecondaryWindowsChangeOnlyThemselves) {
  EXPECT_TRUE(call("window.set_size", "pad-focus", {{"width", 300}, {"height", 200}})->value);
  EXPECT_EQ(app.windows["pad-focus"]->log, "size 300x200;");
  EXPECT_EQ(call("window.close", "card-1", {{"label", "main"}})->error,
            "a window may only change itself");
  EXPECT_EQ(app.windows["main"]->log, "");
  EXPECT_TRUE(call("window.close", "main", {{"label", "card-1"}})->value);
  EXPECT_EQ(app.windows["card-1"]->log, "close;");
  EXPECT_EQ(call("window.show", "main", {{"label", "card-9"}})->error, "no window labelled card-9");
}

TEST_F(RegistryTest, IllTypedWindowArgumentsAreRefused) {
  EXPECT_EQ(call("window.set_size", "pad-focus", {{"width", -5}, {"height", 10}})->error,
            "command window.set_size: argument `width` must be a size in pixels");
  EXPECT_EQ(call("window.set_theme", "main", {{"theme", "blue"}})->error,
            "command window.set_theme: argument `theme` must be \"light\", \"dark\" or null");
  EXPECT_TRUE(call("window.set_theme", "main", {{"theme", nullptr}})->value);
  EXPECT_EQ(app.windows["main"]->log, "theme null;");
}

TEST_F(RegistryTest, EventsReachListenersWithTheSendersLabel) {
  const auto id = call("event.listen", "main", {{"event", "pop-out:card"}})->value;
  ASSERT_TRUE(id && id->is_number_unsigned());
  call("event.emit_to", "card-1",
       {{"target", "main"}, {"event", "pop-out:card"}, {"payload", {{"kind", "putBack"}}}});
  call("event.emit_to", "card-1", {{"target", "pad-focus"}, {"event", "pop-out:card"}});
  call("event.emit", "pad-focus", {{"event", "focus-pad:ready"}});
  ASSERT_EQ(app.delivered.size(), 1u);
  EXPECT_EQ(app.delivered[0].first, "main");
  EXPECT_EQ(
      to_json(app.delivered[0].second),
      json({{"event", "pop-out:card"}, {"payload", {{"kind", "putBack"}}}, {"source", "card-1"}}));

  call("event.unlisten", "card-1", {{"id", *id}});  // not its listener: no effect
  EXPECT_TRUE(app.event_listeners.listens("main", "pop-out:card"));
  call("event.unlisten", "main", {{"id", *id}});
  EXPECT_FALSE(app.event_listeners.listens("main", "pop-out:card"));
  EXPECT_EQ(call("event.listen", "main", {{"event", "bad name!"}})->error,
            "command event.listen: argument `event` must be an event name");
}

struct OptionsCase {
  json options;
  const char* error;  // null: accepted
};

TEST(WindowOptions, LabelsAndValuesAreChecked) {
  const OptionsCase cases[] = {
      {{{"label", "card-1"}, {"url", "index.html?card=a"}, {"alwaysOnTop", true}}, nullptr},
      {{{"url", "index.html"}}, "option `label` must be a string"},
      {{{"label", "main"}}, "not a window label: main"},
      {{{"label", "capture-1"}}, "not a window label: capture-1"},
      {{{"label", "card 1"}}, "not a window label: card 1"},
      {{{"label", "card-1"}, {"width", "wide"}}, "option `width` must be a number"},
      {{{"label", "card-1"}, {"width", 0}}, "the window size is out of range"},
      {{{"label", "card-1"}, {"skipTaskbar", 1}}, "option `skipTaskbar` must be a boolean"},
  };
  for (const auto& c : cases) {
    auto options = window_options_from_json(c.options);
    if (!c.error) {
      ASSERT_TRUE(options.ok()) << options.error().message;
      EXPECT_TRUE(options.value().always_on_top);
    } else {
      ASSERT_FALSE(options.ok()) << c.options;
      EXPECT_EQ(options.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace pellory::shell
