#pragma once

// The Range header of a media request: one byte range of a file of known size.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellory::shell::plugins {

struct ByteRange {
  enum class Kind {
    kWhole,          // no usable Range header: answer the whole file (200)
    kPart,           // answer bytes first..last (206)
    kUnsatisfiable,  // the range lies beyond the file (416)
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive

  bool operator==(const ByteRange&) const = default;
};

// Reads "bytes=F-L", "bytes=F-" and "bytes=-N" against a file of `size` bytes. A header that
// is absent, malformed or asks for several ranges is ignored, as HTTP allows, and the whole file
// is answered. A last byte beyond the file is cut to the file's end.
ByteRange parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace pellory::shell::plugins
