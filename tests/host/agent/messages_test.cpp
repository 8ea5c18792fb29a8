/*
 * Checks two questions asked of a raw line: which request it answers, and whether the page will
 * answer it. The id cases are compared both with a written result and with a whole parse, so the
 * two ways of finding an id cannot drift apart unnoticed. Broken JSON is treated differently by
 * the two: it has no answer id, yet it counts as a line that gets an answer.
 */
#include "agent/messages.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/framing.hpp"

namespace pellory::agent {
namespace {

using nlohmann::json;

// What the relay made of a line when it parsed it whole: the id of an answer.
std::optional<json> parsed_answer_id(std::string_view line) {
  // A line that does not parse becomes null, which has no id, so the result is nullopt.
  const json message = parse_line(line).value_or(nullptr);
  const auto id = id_of(message);
  // An id beside a method marks a request, not an answer. In {"id":1,"method":5} the method is no
  // text and does not count, so the result is 1.
  return id && !method_of(message) ? id : std::nullopt;
}

struct AnswerCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits, without
  // spaces.
  std::string name;
  std::string line;
  std::optional<json> id;
};

// A depth of 2 gives [[]].
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

class AnswerIdTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerIdTest, FindsTheIdOfAnAnswerAsAWholeParseWould) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(answer_id_of(c.line), c.id);
  EXPECT_EQ(answer_id_of(c.line), parsed_answer_id(c.line));
}

// The two nesting cases sit on either side of the bound: the outer object is one level, so
// kMaxJsonDepth - 1 arrays inside it just reach kMaxJsonDepth, and one more array passes it. In
// UnendedText the backslash escapes the last quote, so the text never closes.
INSTANTIATE_TEST_SUITE_P(
    Lines, AnswerIdTest,
    testing::Values(
        AnswerCase{"NumberId", R"({"jsonrpc":"2.0","id":7,"result":{}})", json(7)},
        AnswerCase{"TextId", R"( { "id" : "a b" , "result" : null } )", json("a b")},
        AnswerCase{"HelloId", R"({"id":"pellory-relay-hello","result":{}})",
                   json(std::string(kHelloId))},
        AnswerCase{"IdAfterTextWithQuotesBracketsAndBackslashes",
                   R"({"result":{"content":[{"text":"a \"b\" } ] { \\","t":"\\\\"}]},"id":3})",
                   json(3)},
        AnswerCase{"ErrorAnswer", R"({"error":{"code":-32601,"message":"x"},"id":-2.5})",
                   json(-2.5)},
        AnswerCase{"EscapedMemberName", R"({"\u0069d":4,"result":1})", json(4)},
        AnswerCase{"RepeatedIdCountsItsLast", R"({"id":1,"id":2})", json(2)},
        AnswerCase{"MethodThatIsNoText", R"({"id":1,"method":5})", json(1)},
        AnswerCase{"Request", R"({"id":1,"method":"ping"})", std::nullopt},
        AnswerCase{"Notification", R"({"method":"notifications/x","params":{}})", std::nullopt},
        AnswerCase{"NullId", R"({"id":null,"result":{}})", std::nullopt},
        AnswerCase{"ObjectId", R"({"id":{"a":1},"result":{}})", std::nullopt},
        AnswerCase{"NoId", R"({"result":{}})", std::nullopt},
        AnswerCase{"EmptyObject", "{}", std::nullopt},
        AnswerCase{"Array", R"([{"id":1}])", std::nullopt},
        AnswerCase{"Text", R"("id")", std::nullopt}, AnswerCase{"Empty", "", std::nullopt},
        AnswerCase{"UnendedText", R"({"id":1,"result":"abc\"})", std::nullopt},
        AnswerCase{"MismatchedBrackets", R"({"id":1,"result":[}})", std::nullopt},
        AnswerCase{"UnendedObject", R"({"id":1,"result":{})", std::nullopt},
        AnswerCase{"MissingValue", R"({"id":1,"result":})", std::nullopt},
        AnswerCase{"MissingColon", R"({"id" 1})", std::nullopt},
        AnswerCase{"MissingComma", R"({"id":1 "result":2})", std::nullopt},
        AnswerCase{"TrailingText", R"({"id":1,"result":2} x)", std::nullopt},
        AnswerCase{"TwoObjects", R"({"id":1}{"id":2})", std::nullopt},
        AnswerCase{"NestingAtTheBound", R"({"id":1,"result":)" + nested(kMaxJsonDepth - 1) + "}",
                   json(1)},
        AnswerCase{"NestingPastTheBound", R"({"id":1,"result":)" + nested(kMaxJsonDepth) + "}",
                   std::nullopt}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return param.param.name; });

TEST(AnswerIdTest, FindsTheIdAfterALargeText) {
  std::string text;
  // Each copy has an unclosed {[ inside the text. Counted as nesting, 20000 copies would leave
  // 40000 brackets open before the id, which comes last.
  for (int i = 0; i < 20000; ++i)
    text += R"(- card \"title\" \\ {[ · line\n)";
  const std::string line = R"({"jsonrpc":"2.0","result":{"content":[{"type":"text","text":")" +
                           text + R"("}],"isError":false},"id":"call-9"})";
  EXPECT_EQ(answer_id_of(line), json("call-9"));
}

// The host holds a peer's place, and bounds what it may ask, by the lines the page answers: the
// same lines as the page's protocol handler, which answers any line but a notification or a
// response.
TEST(AsksAnswerTest, TellsTheLinesThePageAnswers) {
  // A repeated id counts by its last value: null then 2 gets an answer, 1 then null does not.
  // Where an id has no method beside it, a result or error decides: {"id":1} gets an answer,
  // {"id":1,"result":{}} does not.
  const std::pair<std::string, bool> cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", true},
      {R"({"id":"a","method":"ping"})", true},
      {R"({"id":-2.5,"method":"ping"})", true},
      {R"({"id":1})", true},  // answered "No method"
      {R"({"\u0069d":1,"method":"ping"})", true},
      {R"({"id":null,"id":2,"method":"ping"})", true},
      {"not JSON", true},
      {R"([{"id":1}])", true},
      {"null", true},
      {R"({"id":1,"method":"ping")", true},  // unended: not JSON to the page either
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", false},
      {R"({"id":null,"method":"ping"})", false},
      {R"({"id":{"a":1},"method":"ping"})", false},
      {R"({"id":1,"id":null,"method":"ping"})", false},
      {R"({"id":1,"result":{}})", false},
      {R"({"id":1,"error":{"code":1,"message":"x"}})", false},
      {R"({"id":1,"method":5,"result":1})", false},
      {"{}", false},
  };
  for (const auto& [line, asks] : cases)
    EXPECT_EQ(asks_answer(line), asks) << line;
}

}  // namespace
}  // namespace pellory::agent
