/*
 * Checks how a byte stream is cut into lines, and two tests on the text of a line. The splitter is
 * fed pieces of random size and drained after each, so a cut may fall inside a line or between CR
 * and LF. The seeds are fixed.
 */
#include "agent/framing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace pellory::agent {
namespace {

std::vector<std::string> split_in_pieces(const std::string& stream, std::mt19937& random) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 9000)(random);
    // substr stops at the end of the stream, so the last size may reach past it; at then oversteps
    // and the loop ends.
    splitter.feed(std::string_view(stream).substr(at, size));
    at += size;
    while (auto item = splitter.next()) {
      lines.push_back(item->kind == LineSplitter::Kind::kLine ? item->text : "<too long>");
    }
  }
  return lines;
}

TEST(LineSplitter, GivesTheSameLinesHoweverTheBytesArrive) {
  std::mt19937 random(7);
  for (int run = 0; run < 50; ++run) {
    std::vector<std::string> sent;
    std::string stream;
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      std::string line(std::uniform_int_distribution<std::size_t>(0, 20000)(random), 'x');
      for (char& c : line)
        c = static_cast<char>(std::uniform_int_distribution<int>(32, 126)(random));
      const bool crlf = random() % 2 == 0;
      stream += line + (crlf ? "\r\n" : "\n");
      sent.push_back(line);
    }
    EXPECT_EQ(split_in_pieces(stream, random), sent);
  }
}

TEST(LineSplitter, SkipsALineOverTheBoundAndCarriesOn) {
  std::mt19937 random(11);
  // One byte over the bound gives a single marker, and nothing of the long line's rest comes out
  // as a line.
  const std::string stream = "a\n" + std::string(kMaxLineBytes + 1, '{') + "\r\nb\r\n";
  EXPECT_EQ(split_in_pieces(stream, random), (std::vector<std::string>{"a", "<too long>", "b"}));
}

TEST(Framing, BlankLinesAndNesting) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(
      is_blank(" \t\xC2\xA0\xE2\x80\x83\xE3\x80\x80"));  // with no-break, em and ideographic spaces
  EXPECT_FALSE(is_blank(" {} "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // a zero-width space is no white space
  // Brackets inside texts do not count, so {, [ and { make a depth of exactly 3.
  EXPECT_TRUE(nesting_within(R"({"a":["[[[[", {"b": "\"]]]"}]})", 3));
  EXPECT_FALSE(nesting_within("[[[[", 3));
}

}  // namespace
}  // namespace pellory::agent
