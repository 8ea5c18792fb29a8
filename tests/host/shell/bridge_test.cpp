/*
 * Follows a page's call through the bridge: its text becomes a call, its arguments are checked
 * against specs, and the registry looks the command up, checks the calling window's grant and runs
 * the handler. Other tests cover the page's origin, the token and the marked text that carries an
 * answer back. The registry tests use a fake application whose windows log what is done to them,
 * so a refused call can be shown to have changed nothing. Many expectations compare whole error
 * texts, so rewording a message means changing them here too.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "config/command_table_document.hpp"
#include "shell/args.hpp"
#include "shell/command_table.hpp"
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

TEST(Arguments, OneTextNamesTheCommandTheKeyAndWhatItMustBe) {
  const ArgSpecs specs{text_arg_spec("path", 8), arg_spec("id", ArgKind::kUnsigned),
                       optional_text_arg_spec("theme"), arg_spec("menu", ArgKind::kArray, false),
                       arg_spec("payload", ArgKind::kAny, false)};
  const json good{{"path", "/a"}, {"id", 3}};
  // Copies the good arguments and changes one key, so that each row built with it can fail for
  // that key alone.
  const auto with = [&good](const char* key, json value) {
    json args = good;
    args[key] = std::move(value);
    return args;
  };
  // The limit is inclusive: 8 bytes pass for `path` and 9 do not. Null counts as left out, which
  // is fine for the optional `theme` and an error for the required `path`. Without a limit of its
  // own, a text gets 4096 bytes.
  const ArgCase cases[] = {
      {good, nullptr},
      {with("theme", nullptr), nullptr},
      {with("payload", {{"any", {1, "x"}}}), nullptr},
      {with("path", "12345678"), nullptr},
      {json::object(), "command c: argument `path` must be a string of at most 8 bytes"},
      {with("path", nullptr), "command c: argument `path` must be a string of at most 8 bytes"},
      {with("path", 3), "command c: argument `path` must be a string of at most 8 bytes"},
      {with("path", {"a"}), "command c: argument `path` must be a string of at most 8 bytes"},
      {with("path", "123456789"), "command c: argument `path` must be a string of at most 8 bytes"},
      {with("id", -1), "command c: argument `id` must be an unsigned integer"},
      {with("id", 1.5), "command c: argument `id` must be an unsigned integer"},
      {with("id", "1"), "command c: argument `id` must be an unsigned integer"},
      {with("theme", false), "command c: argument `theme` must be a string of at most 4096 bytes"},
      {with("menu", json::object()), "command c: argument `menu` must be an array"},
  };
  for (const auto& c : cases) {
    auto checked = check_args(call_of("c", "main", c.args), specs);
    if (!c.error) {
      // The streamed part is evaluated only when the expectation fails, so error() is not asked of
      // a good result.
      EXPECT_TRUE(checked.ok()) << c.args << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok()) << c.args;
      EXPECT_EQ(checked.error().message, c.error) << c.args;
    }
  }
  // The accessors that handlers use give the same text.
  auto missing = string_arg(call_of("write_data_text", "main", json::object()), "path");
  // string_arg is given only the key and no spec, so its text names no byte limit.
  EXPECT_EQ(missing.error().message, "command write_data_text: argument `path` must be a string");
}

constexpr ArgSpec kItemFields[] = {text_arg_spec("id", 4),
                                   arg_spec("on", ArgKind::kBoolean, false)};

// An error names the full path to the bad value: `options.id` for a field, `menu[1].id` for a
// field of the second list item, counting from zero. Fields the spec does not know, such as
// `extra`, are let through.
TEST(Arguments, NestedObjectsAndListsAreReadByTheSameRules) {
  const ArgSpecs specs{object_arg_spec("options", kItemFields),
                       object_list_arg_spec("menu", kItemFields, false)};
  const json item{{"id", "a"}, {"on", true}};
  const ArgCase cases[] = {
      {{{"options", item}, {"menu", {item, {{"id", "b"}}}}}, nullptr},
      {{{"options", {{"id", "a"}, {"extra", 1}}}}, nullptr},
      {{{"options", {{"id", 1}}}},
       "command c: argument `options.id` must be a string of at most 4 bytes"},
      {{{"options", json::object()}},
       "command c: argument `options.id` must be a string of at most 4 bytes"},
      {{{"options", {{"id", "toolong"}}}},
       "command c: argument `options.id` must be a string of at most 4 bytes"},
      {{{"options", {{"id", "a"}, {"on", "yes"}}}},
       "command c: argument `options.on` must be a boolean"},
      {{{"options", {1}}}, "command c: argument `options` must be an object"},
      {{{"options", item}, {"menu", {item, "b"}}},
       "command c: argument `menu[1]` must be an object"},
      {{{"options", item}, {"menu", {item, {{"text", "b"}}}}},
       "command c: argument `menu[1].id` must be a string of at most 4 bytes"},
  };
  for (const auto& c : cases) {
    auto checked = check_args(call_of("c", "main", c.args), specs);
    if (!c.error) {
      EXPECT_TRUE(checked.ok()) << c.args << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok()) << c.args;
      EXPECT_EQ(checked.error().message, c.error) << c.args;
    }
  }
  // The description keeps the order of the specs and of their fields: entry 0 is `options` and
  // entry 1 is `menu`, whose second field is the boolean `on`.
  const json described = describe_args(specs);
  EXPECT_EQ(described[0]["fields"][0]["key"], "id");
  EXPECT_EQ(described[1]["fields"][1]["kind"], "boolean");
}

struct PairsCase {
  json headers;
  std::optional<TextPairs> read;  // nothing: refused
};

// The list form exists beside the object because it can repeat a name: both values of `a` are
// kept, in order. A pair must have exactly two parts, and both must be texts.
TEST(Arguments, NameAndValueTextsComeAsAnObjectOrAListOfPairs) {
  const PairsCase cases[] = {
      {nullptr, TextPairs{}},
      {{{"a", "1"}}, TextPairs{{"a", "1"}}},
      {json::array({{"a", "1"}, {"a", "2"}}), TextPairs{{"a", "1"}, {"a", "2"}}},
      {{{"a", 1}}, std::nullopt},
      {json::array({{"a"}}), std::nullopt},
      {json::array({{"a", "1", "x"}}), std::nullopt},
      {"a: 1", std::nullopt},
  };
  for (const auto& c : cases) {
    json args = json::object();
    // The null row leaves the key out altogether, which reads as an empty list and not as an
    // error.
    if (!c.headers.is_null()) args["headers"] = c.headers;
    auto read = text_pairs_arg(call_of("http.fetch", "main", args), "headers");
    if (c.read) {
      ASSERT_TRUE(read.ok()) << c.headers;
      EXPECT_EQ(read.value(), *c.read);
    } else {
      ASSERT_FALSE(read.ok()) << c.headers;
      EXPECT_EQ(read.error().message,
                "command http.fetch: argument `headers` must be " + std::string(kTextPairsKind));
    }
  }
}

// An empty text and "null" both stand for no arguments. Valid JSON of another type fails with the
// same message as broken JSON, and so does an object with anything after it.
TEST(Bridge, ArgumentsMustBeAnObject) {
  EXPECT_TRUE(json_call("quit", "", "main").ok());
  EXPECT_TRUE(json_call("quit", "null", "main").ok());
  EXPECT_TRUE(json_call("quit", R"({"a":1})", "main").ok());
  for (const char* text : {"[1]", "3", "\"x\"", "{", "{} x"}) {
    auto call = json_call("quit", text, "main");
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_EQ(call.error().message, "command quit: the arguments must be an object");
  }
  // A command name must have at least one byte and at most kCommandNameMaxBytes; the second call
  // is one byte over.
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
  // Two characters stand for each random byte.
  EXPECT_EQ(token.size(), 2 * kBridgeTokenBytes);
  EXPECT_NE(token, new_bridge_token());
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token, token.substr(1)));
  // The letter g is not a hex digit, so the changed last character differs from a hex token's,
  // whatever that one was.
  EXPECT_FALSE(token_matches(token, token.substr(0, token.size() - 1) + "g"));
  // Two empty texts are equal and must still not match, or a token that was never set would let a
  // call with none through.
  EXPECT_FALSE(token_matches("", ""));
}

// The page reads an answer text back by its first character and JSON: an answer keeps its
// JSON whole, and a failure's text comes back exactly (NULs, quotes and lines included), as
// valid UTF-8 (stray bytes replaced), and never reads as an answer, whatever it starts with.
TEST(Bridge, AnswerTextsAreMarkedAndAFailureIsJsonText) {
  EXPECT_EQ(answer_text(R"({"a":[1,"=!"]})"), R"(={"a":[1,"=!"]})");
  EXPECT_EQ(answer_text("null"), "=null");
  // WebKit would give the page no value for the first and cut the second short: each fails.
  for (const std::string& unreadable : {std::string("\"caf\xe9\""), std::string("\"a\0b\"", 5)}) {
    // The first text holds a lone byte that is not valid UTF-8, the second a raw zero byte; its
    // length of 5 is given so that the zero does not end it. Both turn into the same fixed
    // failure.
    EXPECT_EQ(answer_text(unreadable), failure_text(kAnswerNotTextText)) << unreadable;
  }
  // The third text needs its length, 30, because of its zero byte: 24 bytes up to the last space,
  // then six more. The stray byte in the fourth becomes the three-byte replacement character.
  const std::pair<std::string, std::string> failures[] = {
      {"only the main window writes to the data folder",
       "\"only the main window writes to the data folder\""},
      {"=\"looks like\" an answer", R"("=\"looks like\" an answer")"},
      {std::string("not in the data folder: a\0b\n\\c", 30),
       R"("not in the data folder: a\u0000b\n\\c")"},
      {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xef\xbf\xbd\""},
  };
  for (const auto& [text, expected] : failures) {
    const std::string sent = failure_text(text);
    // The mark is checked apart from the JSON after it, so a failure that itself begins with "="
    // still starts with the failure mark.
    ASSERT_EQ(sent.front(), kFailureMark) << text;
    EXPECT_EQ(sent.substr(1), expected) << text;
  }
}

// The program's command table with commands of the test's own, which take nothing.
std::string table_with(std::initializer_list<const char*> names) {
  // Starting from the program's own document means the tests run against the grants that are
  // really in force.
  auto document = nlohmann::ordered_json::parse(config::kCommandTableDocument);
  for (const char* name : names)
    document["commands"][name] = {{"answer", "none"}};
  return document.dump();
}

class RegistryTest : public ::testing::Test {
 protected:
  // Registers the window and event commands and one program command that counts its runs, then
  // adds three windows. "capture-3" is left out on purpose: some tests call from that label
  // although the application has no such window.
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

  // Gives each call a fresh reply and returns it at once, so a test sees only what the handler
  // answered before handle() returned.
  std::shared_ptr<RecordingReply> call(const std::string& command, const std::string& window,
                                       json args = json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    registry.handle(app, call_of(command, window, std::move(args)), reply);
    return reply;
  }

  CommandTable table{table_with({"throws", "misreads", "drops", "twice"})};
  // Built from the table, so the table has to be declared first: members are initialised in the
  // order of declaration.
  CommandRegistry registry{table};
  FakeApp app;
  int program_runs = 0;
};

TEST_F(RegistryTest, UnknownNamesAndMissingGrantsAreRefusedBeforeAnyHandler) {
  EXPECT_EQ(call("nope", "main")->error, "unknown command: nope");
  EXPECT_EQ(call("window.set_theme", "card-1", {{"theme", "dark"}})->error,
            "command window.set_theme is not allowed in the window \"card-1\"");
  EXPECT_EQ(call("event.emit", "capture-3", {{"event", "x"}})->error,
            "command event.emit is not allowed in the window \"capture-3\"");
  // The empty logs show that the refusals came before a handler could touch a window.
  EXPECT_EQ(app.windows["card-1"]->log, "");
  EXPECT_EQ(app.windows["main"]->log, "");
}

// A program command needs no grant for the calling window. Even "capture-3", which the application
// does not have, is served, and that makes the count 4.
TEST_F(RegistryTest, ProgramCommandsRunForEveryWindow) {
  for (const char* window : {"main", "card-1", "pad-focus", "capture-3"}) {
    EXPECT_TRUE(call("data_folder", window)->value.has_value()) << window;
  }
  EXPECT_EQ(program_runs, 4);
}

// Without a `label` a command acts on the calling window. Only the main window may name another
// one: "card-1" cannot close "main", but "main" can close "card-1". A label that no window has is
// an error of its own.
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
  // Null is a valid theme and reaches the window, unlike "blue", so the log holds this one entry.
  EXPECT_TRUE(call("window.set_theme", "main", {{"theme", nullptr}})->value);
  EXPECT_EQ(app.windows["main"]->log, "theme null;");
}

TEST_F(RegistryTest, ACloseButtonIsTakenOnlyAsAPlaceInsideTheLargestWindow) {
  const json button = {{"x", 1234}, {"y", 0}, {"width", 46}, {"height", 40}};
  EXPECT_TRUE(call("window.set_close_button", "main", button)->value);
  EXPECT_EQ(app.windows["main"]->log, "close button 1234,0 46x40;");
  const std::pair<const char*, json> refused[] = {
      {"x", -1}, {"y", 1e9}, {"width", 0}, {"height", 16385}, {"x", "left"}};
  // Each round starts from the accepted button and spoils one value. Zero is a valid position, as
  // `y` shows above, but not a valid width. The log afterwards must still hold only the first
  // button.
  for (const auto& [key, value] : refused) {
    json args = button;
    args[key] = value;
    EXPECT_FALSE(call("window.set_close_button", "main", args)->value) << key << " " << value;
  }
  EXPECT_EQ(app.windows["main"]->log, "close button 1234,0 46x40;");
}

TEST_F(RegistryTest, APageTellsItsOwnWindowWhetherItWorksThroughTheUsersAct) {
  EXPECT_TRUE(call("window.set_busy", "main", {{"busy", true}})->value);
  EXPECT_TRUE(call("window.set_busy", "main", {{"busy", false}})->value);
  EXPECT_FALSE(call("window.set_busy", "main", {{"busy", "yes"}})->value);
  // Refused because the label names another window; the call before it fails because "yes" is not
  // a boolean. The log therefore holds only the first two calls.
  EXPECT_FALSE(call("window.set_busy", "card-1", {{"label", "main"}, {"busy", true}})->value);
  EXPECT_EQ(app.windows["main"]->log, "busy;idle;");
}

TEST_F(RegistryTest, EventsReachListenersWithTheSendersLabel) {
  const auto id = call("event.listen", "main", {{"event", "pop-out:card"}})->value;
  ASSERT_TRUE(id && id->is_number_unsigned());
  call("event.emit_to", "card-1",
       {{"target", "main"}, {"event", "pop-out:card"}, {"payload", {{"kind", "putBack"}}}});
  // Neither this event nor the next is delivered: "pad-focus" does not listen, and nobody listens
  // for "focus-pad:ready". That leaves one delivery of the three sent.
  call("event.emit_to", "card-1", {{"target", "pad-focus"}, {"event", "pop-out:card"}});
  call("event.emit", "pad-focus", {{"event", "focus-pad:ready"}});
  ASSERT_EQ(app.delivered.size(), 1u);
  EXPECT_EQ(app.delivered[0].first, "main");
  // The sender does not state `source` itself; it is the label of the window the call came from.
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

// Counts every answer a reply receives, to see that the registry lets exactly one through.
class CountingReply final : public Reply {
 public:
  // Notes only that an answer came and drops its value, so a second answer shows up as an extra
  // entry.
  void ok(nlohmann::ordered_json) override { answers.push_back("ok"); }
  void fail(std::string text) override { answers.push_back(text); }
  std::vector<std::string> answers;
};

TEST_F(RegistryTest, EveryCallIsAnsweredExactlyOnceWhateverItsHandlerDoes) {
  // These four names were put into the fixture's table beforehand. An exception thrown by a
  // handler must become a failure that names the command, and must not escape from handle().
  registry.add_program_command(
      "throws", [](Application&, const Call&, ReplyPtr) { throw std::runtime_error("boom"); });
  registry.add_program_command("misreads", [](Application&, const Call& call, ReplyPtr reply) {
    reply->ok(call.args.at("visible").get<bool>());  // a JSON type error on a string
  });
  // Lets go of its reply without using it. The page must still get an answer, so the registry
  // supplies a failure text.
  registry.add_program_command("drops", [](Application&, const Call&, ReplyPtr) {});
  // The first answer counts and the later failure is swallowed.
  registry.add_program_command("twice", [](Application&, const Call&, ReplyPtr reply) {
    reply->ok(1);
    reply->fail("late");
  });
  std::vector<std::pair<std::string, std::string>> answered;
  const std::pair<const char*, const char*> cases[] = {
      {"throws", "command throws: boom"},
      {"misreads",
       "command misreads: [json.exception.type_error.302] type must be boolean, but is string"},
      {"drops", "command drops ended without an answer"},
      {"twice", "ok"},
  };
  for (const auto& [command, answer] : cases) {
    auto reply = std::make_shared<CountingReply>();
    registry.handle(app, call_of(command, "card-1", {{"visible", "no"}}), reply);
    // Comparing the whole list checks the text and the count together: no answer and two answers
    // both fail.
    EXPECT_EQ(reply->answers, std::vector<std::string>{answer}) << command;
  }
  EXPECT_TRUE(call("data_folder", "main")->value) << "the registry serves on";

  // From here on even a command that worked a moment ago is answered with the shutdown text, so a
  // late caller is not left waiting.
  registry.begin_shutdown();
  auto late = std::make_shared<CountingReply>();
  registry.handle(app, call_of("data_folder", "main"), late);
  EXPECT_EQ(late->answers, std::vector<std::string>{std::string(kShuttingDownText)});
}

struct OptionsCase {
  json options;
  const char* error;  // null: accepted
};

// "main" and "capture-1" are refused as labels for a window opened this way, just like a label
// with a space. A width of 0 is a number but out of range, while 1e300 is already refused as a
// number, though it is valid JSON.
TEST(WindowOptions, LabelsAndValuesAreChecked) {
  const OptionsCase cases[] = {
      {{{"label", "card-1"}, {"url", "index.html?card=a"}, {"alwaysOnTop", true}}, nullptr},
      {{{"url", "index.html"}},
       "command open: argument `options.label` must be a string of at most 4096 bytes"},
      {{{"label", "main"}}, "not a window label: main"},
      {{{"label", "capture-1"}}, "not a window label: capture-1"},
      {{{"label", "card 1"}}, "not a window label: card 1"},
      {{{"label", "card-1"}, {"width", "wide"}},
       "command open: argument `options.width` must be a number"},
      {{{"label", "card-1"}, {"width", 0}}, "the window size is out of range"},
      {{{"label", "card-1"}, {"width", 1e300}},
       "command open: argument `options.width` must be a number"},
      {{{"label", "card-1"}, {"x", -1e300}}, "command open: argument `options.x` must be a number"},
      {{{"label", "card-1"}, {"skipTaskbar", 1}},
       "command open: argument `options.skipTaskbar` must be a boolean"},
      {{{"label", "card-1"}, {"alwaysOnTop", true}, {"ground", "#F6f4ee"}}, nullptr},
      // Only the form the themes use reaches the toolkit's parser and the window's style.
      {{{"label", "card-1"}, {"ground", "red"}},
       "the window's ground must be a colour written #rrggbb"},
      {{{"label", "card-1"}, {"ground", "#fff; } * { color: red"}},
       "the window's ground must be a colour written #rrggbb"},
      {json::array({1}), "command open: argument `options` must be an object"},
  };
  for (const auto& c : cases) {
    auto options = window_options_from_json("open", c.options);
    if (!c.error) {
      ASSERT_TRUE(options.ok()) << options.error().message;
      // Both accepted rows set `alwaysOnTop`, so one expectation serves them. The next one expects
      // the ground exactly as written, capitals included, or an empty text when the row has none.
      EXPECT_TRUE(options.value().always_on_top);
      EXPECT_EQ(options.value().ground, c.options.value("ground", ""));
    } else {
      ASSERT_FALSE(options.ok()) << c.options;
      EXPECT_EQ(options.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace pellory::shell
