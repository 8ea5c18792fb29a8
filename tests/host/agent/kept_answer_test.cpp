/*
 * Checks that a line can be put together from a fresh beginning and an end kept from an earlier
 * call. One call carries a key and a byte offset and leaves behind the bytes from that offset on;
 * a later call sends its lead with the same key and gets lead plus end. One end is held at a time,
 * so the order of the calls matters.
 */
#include "agent/kept_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/framing.hpp"

namespace pellory::agent {
namespace {

using Headers = KeptAnswerEnd::Headers;

// In these raw strings \n is a backslash and an n, a JSON escape, so the line itself holds no line
// feed.
const std::string kLead =
    R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Canvas: Ä\n)";
const std::string kEnd = R"(\n\n## Grüße · ☃ \"x\"\\"}],"isError":false}})";

Headers keeping(const std::string& key, std::size_t from) {
  return {{kKeepHeader, key}, {kKeepFromHeader, std::to_string(from)}};
}

// The line out is the line the page would have sent whole, whichever way it came.
TEST(KeptAnswerEnd, LinesSentWholeOrInPartsComeOutTheSame) {
  KeptAnswerEnd kept;
  const std::string whole = kLead + kEnd;
  EXPECT_EQ(kept.line(whole, {}).value(), whole);
  // Comes back whole, and also keeps kEnd, the bytes from kLead.size() on, under p-1.
  EXPECT_EQ(kept.line(whole, keeping("p-1", kLead.size())).value(), whole);
  EXPECT_EQ(kept.line(kLead, {{kKeptHeader, "p-1"}}).value(), whole);
  const std::string other_lead =
      R"({"jsonrpc":"2.0","id":"b","result":{"content":[{"type":"text","text":")";
  EXPECT_EQ(kept.line(other_lead, {{kKeptHeader, "p-1"}}).value(), other_lead + kEnd);
  // A whole line in between leaves the kept end alone.
  EXPECT_EQ(kept.line("{}", {}).value(), "{}");
  EXPECT_EQ(kept.line("", {{kKeptHeader, "p-1"}}).value(), kEnd);
  // A new end replaces the old one and its key.
  EXPECT_EQ(kept.line("ab", keeping("p-2", 1)).value(), "ab");
  // Offset 1 of "ab" kept "b", so "c" becomes "cb".
  EXPECT_EQ(kept.line("c", {{kKeptHeader, "p-2"}}).value(), "cb");
  EXPECT_EQ(kept.line("c", {{kKeptHeader, "p-1"}}).error().message, kKeptEndGoneText);
}

TEST(KeptAnswerEnd, RefusesWhatDoesNotFit) {
  struct Case {
    std::string name;
    std::string body;
    Headers headers;
    std::string error;
  };
  const std::string bad_line = "agent_reply needs a line of UTF-8 text of at most " +
                               std::to_string(kMaxLineBytes) + " bytes";
  const std::string bad_keep(kBadKeepText);
  const std::string gone(kKeptEndGoneText);
  // Offset 3 lies past the 2 bytes of "ab", and offset 1 falls between the two bytes of "Ä".
  // kMaxLineBytes spaces fit by themselves, but the one kept byte takes the joined line over the
  // limit.
  const std::vector<Case> cases{
      {"not UTF-8", "{\"a\":\"\xff\"}", {}, bad_line},
      {"a lead that is not UTF-8", "\xc3", {{kKeptHeader, "k"}}, bad_line},
      {"too long", std::string(kMaxLineBytes + 1, ' '), {}, bad_line},
      {"too long with the kept end",
       std::string(kMaxLineBytes, ' '),
       {{kKeptHeader, "k"}},
       bad_line},
      {"an unknown key", "x", {{kKeptHeader, "other"}}, gone},
      {"keep without an offset", "ab", {{kKeepHeader, "n"}}, bad_keep},
      {"an offset without a key", "ab", {{kKeepFromHeader, "1"}}, bad_keep},
      {"an empty key", "ab", keeping("", 1), bad_keep},
      {"an offset past the end", "ab", keeping("n", 3), bad_keep},
      {"an offset that is no number",
       "ab",
       {{kKeepHeader, "n"}, {kKeepFromHeader, "1x"}},
       bad_keep},
      {"a negative offset", "ab", {{kKeepHeader, "n"}, {kKeepFromHeader, "-1"}}, bad_keep},
      {"an offset inside a character", "Ä", keeping("n", 1), bad_keep},
      {"keep and kept together",
       "ab",
       {{kKeepHeader, "n"}, {kKeepFromHeader, "1"}, {kKeptHeader, "k"}},
       bad_keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptAnswerEnd kept;
    // Keeps "y", the part of "xy" from offset 1, under k, so each case starts from the same state.
    ASSERT_TRUE(kept.line("xy", keeping("k", 1)));
    const auto line = kept.line(c.body, c.headers);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message, c.error);
    // A refused call keeps what was kept.
    EXPECT_EQ(kept.line("a", {{kKeptHeader, "k"}}).value(), "ay");
  }
}

TEST(KeptAnswerEnd, ALineHasRoomForItsLineFeed) {
  KeptAnswerEnd kept;
  ASSERT_TRUE(kept.line(kLead + kEnd, keeping("k", kLead.size())));
  std::string line = kept.line(kLead, {{kKeptHeader, "k"}}).value();
  const char* before = line.data();
  line.push_back('\n');
  // Growing past the capacity would move the text to a new buffer, so an unchanged pointer shows
  // that the line feed went in without a copy.
  EXPECT_EQ(line.data(), before);
}

}  // namespace
}  // namespace pellory::agent
