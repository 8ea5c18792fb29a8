#pragma once

// A call to measure a document of the data folder outside the page: which file (a path relative
// to the data folder), read as which type, for what. Only the types whose readers run on a
// file's whole bytes in the page's own thread and workers are measured this way; the first-page
// picture is a PDF's.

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
  std::string type;  // "pdf", "epub" or "document"
  Want want = Want::kResolution;
};

inline constexpr std::string_view kNotMeasuredTypeText =
    "only PDF, EPUB and Word documents are measured by the host, not ";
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

}  // namespace pellory::measuring
