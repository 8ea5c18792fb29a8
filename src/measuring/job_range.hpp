#pragma once

// What a measuring page's request for its job's file is answered with. A PDF is read the way
// pdf.js asks for it, a range at a time, so that a file whose opening fails early is never sent
// whole; a book or a Word document, an archive, is asked for whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellory::measuring {

// Most bytes one answer to a range carries. pdf.js asks a megabyte at a time; a longer range is
// answered in part, and the page asks on from where the answer ended.
inline constexpr std::uint64_t kMaxJobRangeBytes = 4 * 1024 * 1024;

struct JobFilePart {
  enum class Kind {
    kWhole,   // the whole file (200)
    kPart,    // bytes `first` to `first + count - 1` (206)
    kBeyond,  // the range lies beyond the file (416)
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  // The answer's Content-Range header: "bytes F-L/SIZE", or "bytes */SIZE" beyond the file.
  std::string content_range;
};

// The part of a file of `size` bytes that a request with the Range header `range` is answered
// with.
JobFilePart job_file_part(std::optional<std::string_view> range, std::uint64_t size);

}  // namespace pellory::measuring
