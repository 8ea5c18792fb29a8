/*
 * Tests the steps that turn a requested address into an asset path: repairing invalid UTF-8,
 * decoding percent escapes, and cutting an address down to its path. The tables pin down the order
 * of the steps, since decoding too early or twice would give a different path.
 */
#include "assets/url_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/file_write.hpp"

namespace pellory::assets {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// A cut-off sequence that began validly counts as one part, so E2 82 gives one replacement. A byte
// that cannot continue the sequence starts a new part: after ED the next byte may be at most 9F,
// so ED A0 80 breaks into three parts. Likewise F4 allows at most 8F next, so F4 90 80 80 gives
// four.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidPartWithOneReplacementCharacter) {
  const std::vector<TextCase> cases{
      {"ascii", "abc", "abc"},
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"four-byte", "\xF0\x9F\x93\x9A", "\xF0\x9F\x93\x9A"},
      {"lone continuation byte", "a\x80z", "a" + kFffd + "z"},
      {"truncated three-byte at the end", "a\xE2\x82", "a" + kFffd},
      {"truncated sequence before ascii", "\xE2\x82z", kFffd + "z"},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"surrogate half", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"byte FF", "\xFF", kFffd},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.name;
}

// Malformed escapes stay as they are. Decoding is a single pass: in "%2541" the "%25" becomes "%"
// and the "41" after it is copied, giving "%41". UTF-8 is repaired after decoding, as the bytes of
// one character may come from several escapes.
TEST(PercentDecode, DecodesValidEscapesOnly) {
  const std::vector<TextCase> cases{
      {"space", "a%20b", "a b"},
      {"lower-case hex", "%2f", "/"},
      {"utf-8 bytes", "caf%C3%A9", "caf\xC3\xA9"},
      {"not hex", "%zz", "%zz"},
      {"cut short at the end", "a%2", "a%2"},
      {"lone percent", "100%", "100%"},
      {"invalid utf-8 after decoding", "%FF.js", kFffd + ".js"},
      {"escaped percent is not decoded twice", "%2541", "%41"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_decode(c.input), c.expected) << c.name;
}

// The address is cut at the query or fragment first, then loses one trailing slash, and is decoded
// last. So "/a%2F" has no slash to drop and ends as "/a/", and an escaped "?" or "#" would not cut
// the path. An address outside the origin gives the same empty text as the root.
TEST(RequestPath, CutsStripsAndDecodesTheAddress) {
  constexpr const char* kOrigin = "pellory://localhost";
  const std::vector<TextCase> cases{
      {"root", "pellory://localhost/", ""},
      {"bare origin", "pellory://localhost", ""},
      {"file", "pellory://localhost/assets/app.js", "/assets/app.js"},
      {"query cut", "pellory://localhost/index.html?card=a%2Fb", "/index.html"},
      {"fragment cut", "pellory://localhost/a.html#top?x", "/a.html"},
      {"one trailing slash dropped", "pellory://localhost/assets//", "/assets/"},
      {"escapes decoded", "pellory://localhost/fonts/DM%20Sans.ttf", "/fonts/DM Sans.ttf"},
      {"escaped slash decoded after the trailing slash is dropped", "pellory://localhost/a%2F",
       "/a/"},
      {"another origin", "https://example.com/index.html", ""},
      {"another host of the scheme", "pellory://other/index.html", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(request_path(c.input, kOrigin), c.expected) << c.name;
}

}  // namespace
}  // namespace pellory::assets
