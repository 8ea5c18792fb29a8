#pragma once

// A call to measure a file of the data folder outside the page: which file (a path relative to
// the data folder), read as which type, for what. Every type a card is made of is measured this
// way (documents, text files and recordings), so that no window reads a user's file to measure
// it; the first-page picture is a PDF's.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::measuring {

enum class Want {
  kResolution,  // words or pages, parts, title, author and cover
  kPreview,     // the picture of a PDF's first page
};

struct MeasureRequest {
  std::string path;  // relative to the data folder: no NUL, no "..", not absolute
  std::string type;  // "pdf", "epub", "document", "text", "audio" or "video"
  Want want = Want::kResolution;
};

inline constexpr std::string_view kNotMeasuredTypeText =
    "only documents, text files and recordings are measured by the host, not ";
inline constexpr std::string_view kUnknownWantText =
    "a document is measured for its \"resolution\" or its \"preview\", not ";
inline constexpr std::string_view kPreviewOfPdfText = "only a PDF has a first-page preview";
inline constexpr std::string_view kNotRelativePathText = "not a path relative to the data folder: ";

// The call's arguments checked: the path's form (whether it is inside the data folder, links
// resolved, is decided when the file is opened), the type and what is wanted.
Result<MeasureRequest> checked_request(std::string_view path, std::string_view type,
                                       std::string_view what);

// "resolution" or "preview", as the measuring page reads it.
std::string_view want_name(Want want);

// Whether files of this type are recordings: read by their parts, of any size, and played by
// the measuring page's media engine.
bool is_recording(std::string_view type);

// The largest file of this type a measuring page is handed: a recording of any size, anything
// else within the bound of a file read whole (job_file.hpp).
std::uint64_t max_job_file_bytes(std::string_view type);

}  // namespace pellory::measuring
