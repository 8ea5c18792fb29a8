/*
 * Checks how a Range header and a file's size become the part of a file to answer with. Each case
 * gives both and names the expected kind, first byte, byte count and Content-Range text.
 */
#include "measuring/job_range.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellory::measuring {
namespace {

// No `header` means a request without one. For a part, the last byte named is `first + count - 1`;
// a whole file has an empty `content_range`.
struct RangeCase {
  const char* name;
  std::optional<std::string> header;
  std::uint64_t size;
  JobFilePart::Kind kind;
  std::uint64_t first;
  std::uint64_t count;
  const char* content_range;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

class JobRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(JobRangeTest, AnswersThePartAsked) {
  const RangeCase& c = GetParam();
  // The view points into the case's own string, which lives as long as the test runs.
  const JobFilePart part =
      job_file_part(c.header ? std::optional<std::string_view>(*c.header) : std::nullopt, c.size);
  EXPECT_EQ(part.kind, c.kind);
  EXPECT_EQ(part.first, c.first);
  EXPECT_EQ(part.count, c.count);
  EXPECT_EQ(part.content_range, c.content_range);
}

// An open range is cut to the largest piece: from byte 10, 4194304 bytes end at 4194313. A suffix
// counts from the end, so the last 10 of 100 start at 90. A range past the end names no bytes,
// just the size.
INSTANTIATE_TEST_SUITE_P(
    Requests, JobRangeTest,
    ::testing::Values(RangeCase{"NoRangeIsTheWholeFile", std::nullopt, 300 * kMiB,
                                JobFilePart::Kind::kWhole, 0, 300 * kMiB, ""},
                      RangeCase{"AFirstMegabyte", "bytes=0-1048575", 300 * kMiB,
                                JobFilePart::Kind::kPart, 0, kMiB, "bytes 0-1048575/314572800"},
                      RangeCase{"TheLastPieceIsCutAtTheEnd", "bytes=1000-5000", 2000,
                                JobFilePart::Kind::kPart, 1000, 1000, "bytes 1000-1999/2000"},
                      RangeCase{"ALongRangeIsAnsweredInPart", "bytes=10-", 100 * kMiB,
                                JobFilePart::Kind::kPart, 10, kMaxJobRangeBytes,
                                "bytes 10-4194313/104857600"},
                      RangeCase{"TheEndOfTheFile", "bytes=-10", 100, JobFilePart::Kind::kPart, 90,
                                10, "bytes 90-99/100"},
                      RangeCase{"BeyondTheFile", "bytes=500-600", 100, JobFilePart::Kind::kBeyond,
                                0, 0, "bytes */100"},
                      RangeCase{"AMalformedRangeIsTheWholeFile", "lines=1-2", 100,
                                JobFilePart::Kind::kWhole, 0, 100, ""}),
    [](const ::testing::TestParamInfo<RangeCase>& asked) { return std::string(asked.param.name); });

}  // namespace
}  // namespace pellory::measuring
