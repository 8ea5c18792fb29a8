/*
 * Checks how parse_byte_range turns an optional header and a file size into the whole file, one
 * part with inclusive ends, or an unsatisfiable range.
 */
#include "shell/plugins/byte_range.hpp"

#include <gtest/gtest.h>

namespace pellory::shell::plugins {
namespace {

using Kind = ByteRange::Kind;

TEST(ByteRange, ReadsOneRangeAgainstTheFileSize) {
  // A suffix counts back from the end: "-10" of 100 bytes starts at 100 - 10 = 90, and "-500" is
  // cut to start at 0. A start at or past the size, a suffix of zero or an empty file is
  // unsatisfiable, whereas a number too large for 64 bits counts as malformed and is ignored.
  const struct {
    std::optional<std::string_view> header;
    std::uint64_t size;
    ByteRange expected;
  } cases[] = {
      {std::nullopt, 100, {Kind::kWhole, 0, 0}},
      {"bytes=0-", 100, {Kind::kPart, 0, 99}},
      {"bytes=0-0", 100, {Kind::kPart, 0, 0}},
      {"bytes=10-19", 100, {Kind::kPart, 10, 19}},
      {"bytes=90-500", 100, {Kind::kPart, 90, 99}},  // cut to the file's end
      {"bytes=-10", 100, {Kind::kPart, 90, 99}},
      {"bytes=-500", 100, {Kind::kPart, 0, 99}},
      {"bytes= 5 - 6 ", 100, {Kind::kPart, 5, 6}},
      {"bytes=100-", 100, {Kind::kUnsatisfiable, 0, 0}},
      {"bytes=200-300", 100, {Kind::kUnsatisfiable, 0, 0}},
      {"bytes=-0", 100, {Kind::kUnsatisfiable, 0, 0}},
      {"bytes=0-", 0, {Kind::kUnsatisfiable, 0, 0}},
      {"bytes=-5", 0, {Kind::kUnsatisfiable, 0, 0}},
      // Ignored: the whole file is answered.
      {"bytes=5-1", 100, {Kind::kWhole, 0, 0}},
      {"bytes=0-1,5-6", 100, {Kind::kWhole, 0, 0}},
      {"items=0-1", 100, {Kind::kWhole, 0, 0}},
      {"bytes=a-b", 100, {Kind::kWhole, 0, 0}},
      {"bytes=-", 100, {Kind::kWhole, 0, 0}},
      {"bytes=+1-2", 100, {Kind::kWhole, 0, 0}},
      {"bytes=99999999999999999999999-", 100, {Kind::kWhole, 0, 0}},
      {"", 100, {Kind::kWhole, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_byte_range(c.header, c.size), c.expected) << c.header.value_or("(none)");
  }
}

}  // namespace
}  // namespace pellory::shell::plugins
