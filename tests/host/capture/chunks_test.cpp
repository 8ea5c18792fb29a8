/*
 * Checks how a captured page gets from a web view into the host as text. A chunk address is
 * parsed, ChunkBuffer::receive gathers the pieces until none is lacking, joined puts them together
 * and decode_page reads the result; checked_address decides beforehand which addresses may be
 * captured at all. In the buffer tests the sequence of receive calls matters, since each call acts
 * on what the earlier ones left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/capture_chunks.hpp"
#include "capture/page_capture.hpp"

namespace pellory::capture {
namespace {

using Kind = ChunkBuffer::Outcome::Kind;

// Takes index and count as text so that a case can pass malformed numbers such as "+" or "1a". The
// piece goes in as given, so a caller escapes it where the case needs escapes.
std::string chunk(const std::string& index, const std::string& count, const std::string& piece) {
  return "pellory-capture://chunk/" + index + "/" + count + "/" + piece;
}

TEST(ChunkAddress, ReadsIndexCountAndDecodedPiece) {
  struct Case {
    std::string address;
    bool valid;
    std::size_t index = 0;
    std::size_t count = 0;
    std::string piece;
  };
  const Case cases[] = {
      {chunk("0", "1", "%7B%22a%22%3A1%7D"), true, 0, 1, "{\"a\":1}"},
      {chunk("+2", "3", "x/y/z"), true, 2, 3, "x/y/z"},      // a piece keeps further slashes
      {"pellory-capture://chunk/1/2", true, 1, 2, ""},       // no piece: an empty one
      {"pellory-capture://other///0/1/p", true, 0, 1, "p"},  // host and leading slashes ignored
      {chunk("0", "1", "%C3%A9"), true, 0, 1, "\xC3\xA9"},
      {chunk("", "1", "p"), false, 0, 0, ""},
      {chunk("-1", "2", "p"), false, 0, 0, ""},
      {chunk("+", "2", "p"), false, 0, 0, ""},
      {chunk("1a", "2", "p"), false, 0, 0, ""},
      {chunk("0", "x", "p"), false, 0, 0, ""},
      {chunk("0", "99999999999999999999999", "p"), false, 0, 0, ""},  // overflow
      {chunk("0", "1", "%C3%28"), false, 0, 0, ""},                   // not UTF-8
      {"pellory-capture://chunk/5", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_chunk_address(c.address);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.address;
    // A refused address yields an empty optional, so the reads below would have nothing to
    // dereference; its zero fields in the table are fillers.
    if (!c.valid) continue;
    EXPECT_EQ(parsed->index, c.index) << c.address;
    EXPECT_EQ(parsed->count, c.count) << c.address;
    EXPECT_EQ(parsed->piece, c.piece) << c.address;
  }
}

TEST(ChunkBuffer, AssemblesPiecesInIndexOrderWhateverOrderTheyArriveIn) {
  ChunkBuffer buffer;
  EXPECT_EQ(buffer.receive(chunk("2", "3", "C")).kind, Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("0", "3", "A")).kind, Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("0", "3", "a")).kind, Kind::kIncomplete);  // replaces "A"
  EXPECT_EQ(buffer.receive(chunk("3", "3", "D")).kind, Kind::kIncomplete);  // outside the count
  EXPECT_EQ(buffer.receive("nonsense").kind, Kind::kIncomplete);
  // Index 1 was the last gap. Joining the pieces gives "aBC": the later "a" stands at index 0, and
  // neither "D" nor the unreadable address left a trace.
  const auto whole = buffer.receive(chunk("1", "3", "B"));
  EXPECT_EQ(whole.kind, Kind::kWhole);
  EXPECT_EQ(joined(whole.pieces), "aBC");
}

TEST(ChunkBuffer, AnotherCountStartsOverButAnAbsurdCountIsNeverAllocated) {
  ChunkBuffer buffer;
  EXPECT_EQ(buffer.receive(chunk("0", "2", "old")).kind, Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("1", "3", "B")).kind, Kind::kIncomplete);  // drops "old"
  // A count above the limit is ignored before it can act as a new count. Were it taken as one, it
  // would drop the "B" held at index 1, and the two pieces below could not complete the page.
  EXPECT_EQ(buffer.receive(chunk("0", "999999999", "x")).kind, Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("0", std::to_string(kMaxPieces + 1), "x")).kind,
            Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("0", "3", "A")).kind, Kind::kIncomplete);
  const auto whole = buffer.receive(chunk("2", "3", "C"));
  EXPECT_EQ(whole.kind, Kind::kWhole);
  EXPECT_EQ(joined(whole.pieces), "ABC");  // the absurd counts disturbed nothing
}

TEST(ChunkBuffer, EndsThePageWhenItsPiecesOutgrowTheBound) {
  ChunkBuffer buffer(1000);
  const std::string half(500, 'x');
  EXPECT_EQ(buffer.receive(chunk("0", "3", half)).kind, Kind::kIncomplete);
  EXPECT_EQ(buffer.receive(chunk("0", "3", half)).kind, Kind::kIncomplete);  // replaced, not added
  EXPECT_EQ(buffer.receive(chunk("1", "3", half)).kind, Kind::kIncomplete);
  // The two halves fill the bound exactly, 500 + 500 = 1000, and are still accepted. One more byte
  // makes 1001 and ends the page, although this piece would also complete it.
  EXPECT_EQ(buffer.receive(chunk("2", "3", "y")).kind, Kind::kTooLarge);
}

TEST(CaptureAddress, OnlyWebAddressesPass) {
  struct Case {
    std::string url;
    std::string expected;  // the address loaded, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"https://example.org/a?b=1", "https://example.org/a?b=1", true},
      {"HTTP://Example.org/", "http://Example.org/", true},  // the scheme is lower-cased
      {"ftp://example.org/file", std::string(kNotWebText), false},
      {"file:///etc/passwd", std::string(kNotWebText), false},
  };
  for (const Case& c : cases) {
    const auto checked = checked_address(c.url);
    ASSERT_EQ(checked.ok(), c.ok) << c.url;
    EXPECT_EQ(c.ok ? checked.value() : checked.error().message, c.expected) << c.url;
  }
  for (const char* unparsable : {"example.org", "", "http://", "not a url"}) {
    const auto checked = checked_address(unparsable);
    ASSERT_FALSE(checked.ok()) << unparsable;
    EXPECT_NE(checked.error().message, kNotWebText) << unparsable;
    EXPECT_FALSE(checked.error().message.empty());
  }
}

TEST(CapturedPageText, ReadsTheObjectOrPairAndNamesWhatIsWrong) {
  auto page = decode_page(R"({"url":"https://a.org/","html":"<html></html>","extra":1})");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->url, "https://a.org/");
  EXPECT_EQ(page->html, "<html></html>");
  // The pair form goes by position: address first, html second. An empty html string is accepted,
  // unlike an absent one.
  auto pair = decode_page(R"(["https://b.org/", ""])");
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->url, "https://b.org/");

  const std::pair<const char*, const char*> refused[] = {
      {R"({"url":"x"})", "missing field `html` in struct CapturedPage"},
      {R"({"url":1,"html":""})", "for field `url`"},
      {R"([1,2,3])", "struct CapturedPage"},
      {"{not json", "not valid JSON"},
  };
  for (const auto& [text, expected] : refused) {
    const auto decoded = decode_page(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_NE(decoded.error().message.find(expected), std::string::npos) << decoded.error().message;
  }
}

}  // namespace
}  // namespace pellory::capture
