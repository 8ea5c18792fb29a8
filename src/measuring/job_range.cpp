/*
 * Turns a request's Range header and the file's size into the bytes to send and the matching
 * Content-Range text. Without a part to cut, the count is the full size or stays zero.
 */
#include "measuring/job_range.hpp"

#include <algorithm>

#include "shell/plugins/byte_range.hpp"

namespace pellory::measuring {

JobFilePart job_file_part(std::optional<std::string_view> range, std::uint64_t size) {
  using shell::plugins::ByteRange;
  const ByteRange asked = shell::plugins::parse_byte_range(range, size);
  JobFilePart part;
  const std::string whole_size = "/" + std::to_string(size);
  switch (asked.kind) {
    case ByteRange::Kind::kWhole:
      part.count = size;
      return part;
    case ByteRange::Kind::kUnsatisfiable:
      part.kind = JobFilePart::Kind::kBeyond;
      part.content_range = "bytes *" + whole_size;
      return part;
    case ByteRange::Kind::kPart:
      break;
  }
  part.kind = JobFilePart::Kind::kPart;
  part.first = asked.first;
  // `last` is inclusive, hence the 1 added. Bytes 0 to 9999999 of a 10000000-byte file are cut to
  // 4194304 bytes, giving "bytes 0-4194303/10000000".
  part.count = std::min(asked.last - asked.first + 1, kMaxJobRangeBytes);
  part.content_range = "bytes " + std::to_string(part.first) + "-" +
                       std::to_string(part.first + part.count - 1) + whole_size;
  return part;
}

}  // namespace pellory::measuring
