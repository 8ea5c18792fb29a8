/*
 * Tests the control channel, where one JSON request line goes in and one JSON reply line comes out
 * through a sink. A fake shell with a single window stands in for the real one, and the replies
 * are collected as parsed JSON. Requests about windows are answered during the call, while an
 * accepted eval is answered when its stored callback is run, so the tests decide when and in which
 * order evaluations settle.
 */
#include "shell/test_control.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pellory::shell {
namespace {

using nlohmann::json;

// A shell with one window; evaluations wait until the test settles them.
class FakeTarget final : public ControlTarget {
 public:
  // Returns nullopt for labels other than "main", which the handler turns into a "no window
  // labelled" error. The minimized and maximized members are left out here, so the false values in
  // the expected reply come from the defaults of WindowInfo.
  std::optional<WindowInfo> window_info(std::string_view label) override {
    if (label != "main") return std::nullopt;
    return WindowInfo{.label = "main",
                      .visible = true,
                      .width = 1280,
                      .height = 800,
                      .min_width = 720,
                      .min_height = 480,
                      .x = 10,
                      .y = 20,
                      .focused = true};
  }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  // Returning false means there is no such window, and `done` is then dropped without being
  // called. Otherwise the body and its callback are stored at the same index, so pending[1]
  // settles bodies[1].
  bool evaluate(std::string_view label, const std::string& body, EvalDone done) override {
    if (label != "main") return false;
    bodies.push_back(body);
    pending.push_back(std::move(done));
    return true;
  }
  json commands() const override { return json::array(); }

  std::vector<std::string> bodies;
  std::vector<EvalDone> pending;
};

// Collects replies in the order they arrive. The sink captures `this`, so the object must stay in
// place and outlive every callback that still holds the sink. Parsing throws on a line that is not
// JSON, which fails the test.
struct Replies {
  std::vector<json> lines;
  std::function<void(std::string)> sink() {
    return [this](std::string line) { lines.push_back(json::parse(line)); };
  }
};

TEST(HandleControlLine, AnswersEveryRequestWithOneLineCarryingItsId) {
  struct Case {
    const char* name;
    std::string request;
    json expected;
  };
  // In these nested braces a list made up of pairs that start with a text becomes a JSON object,
  // and other lists become arrays: {"value", {"main"}} stands for "value": ["main"]. Where the
  // request has no usable id, the reply carries a null id instead of leaving the key out.
  const std::vector<Case> cases{
      {"windows", R"({"id":1,"op":"windows"})", {{"id", 1}, {"ok", true}, {"value", {"main"}}}},
      {"window",
       R"({"id":"w","op":"window","window":"main"})",
       {{"id", "w"},
        {"ok", true},
        {"value",
         {{"label", "main"},
          {"visible", true},
          {"width", 1280},
          {"height", 800},
          {"minWidth", 720},
          {"minHeight", 480},
          {"x", 10},
          {"y", 20},
          {"minimized", false},
          {"maximized", false},
          {"focused", true}}}}},
      {"unknown window",
       R"({"id":2,"op":"window","window":"pad-focus"})",
       {{"id", 2}, {"ok", false}, {"error", "no window labelled pad-focus"}}},
      {"window without label",
       R"({"id":3,"op":"window"})",
       {{"id", 3}, {"ok", false}, {"error", "window needs a \"window\" text"}}},
      {"unknown op",
       R"({"id":4,"op":"quit"})",
       {{"id", 4}, {"ok", false}, {"error", "unknown op: quit"}}},
      {"no op", R"({"id":5})", {{"id", 5}, {"ok", false}, {"error", "unknown op: (none)"}}},
      {"no id", R"({"op":"windows"})", {{"id", nullptr}, {"ok", true}, {"value", {"main"}}}},
      {"not json",
       "{oops",
       {{"id", nullptr}, {"ok", false}, {"error", "the request is not a JSON object"}}},
      {"not an object",
       "[1,2]",
       {{"id", nullptr}, {"ok", false}, {"error", "the request is not a JSON object"}}},
      {"eval in an unknown window",
       R"({"id":6,"op":"eval","window":"x","js":"return 1"})",
       {{"id", 6}, {"ok", false}, {"error", "no window labelled x"}}},
      {"eval without script",
       R"({"id":7,"op":"eval","window":"main"})",
       {{"id", 7}, {"ok", false}, {"error", "eval needs \"window\" and \"js\" texts"}}},
  };
  for (const auto& c : cases) {
    FakeTarget target;
    Replies replies;
    handle_control_line(target, c.request, replies.sink());
    // Must be an ASSERT, because the next line reads lines[0]. It also catches a request answered
    // twice.
    ASSERT_EQ(replies.lines.size(), 1U) << c.name;
    EXPECT_EQ(replies.lines[0], c.expected) << c.name;
  }
}

TEST(HandleControlLine, AnswersAnEvalWhenTheScriptSettles) {
  FakeTarget target;
  Replies replies;
  handle_control_line(target, R"({"id":1,"op":"eval","window":"main","js":"return 1"})",
                      replies.sink());
  handle_control_line(target, R"({"id":2,"op":"eval","window":"main","js":"throw 0"})",
                      replies.sink());
  // The scripts reach the window unchanged and in request order, although neither has been
  // answered yet.
  ASSERT_EQ(target.bodies, (std::vector<std::string>{"return 1", "throw 0"}));
  EXPECT_TRUE(replies.lines.empty()) << "no reply before the page answers";

  // Settled in reverse order to show that a reply is tied to its own request: the first line to
  // arrive carries id 2, the second id 1.
  target.pending[1](fail("Error: boom"));
  target.pending[0](json{{"title", "Pellory"}});
  ASSERT_EQ(replies.lines.size(), 2U);
  EXPECT_EQ(replies.lines[0], (json{{"id", 2}, {"ok", false}, {"error", "Error: boom"}}));
  EXPECT_EQ(replies.lines[1], (json{{"id", 1}, {"ok", true}, {"value", {{"title", "Pellory"}}}}));
}

TEST(HandleControlLine, RepliesAreValidJsonEvenForInvalidUtf8) {
  FakeTarget target;
  std::vector<std::string> raw;
  // Keeps the raw text, since the sink of Replies would throw on an invalid line before it could
  // be checked.
  handle_control_line(target, "{\"id\":1,\"op\":\"\xFF\"}",
                      [&raw](std::string line) { raw.push_back(std::move(line)); });
  ASSERT_EQ(raw.size(), 1U);
  // The request itself is not valid UTF-8 JSON, so it is refused, and the reply still parses.
  EXPECT_TRUE(json::accept(raw[0])) << raw[0];
}

}  // namespace
}  // namespace pellory::shell
