/*
 * Checks the three strings of a measure call and builds the typed request from them, the first
 * failed check deciding the refusal. It also holds the rules that depend on the file's type: which
 * types count as recordings and how large a file may be.
 */
#include "measuring/measure_request.hpp"

#include <array>
#include <limits>

#include "lib/path_rules.hpp"
#include "measuring/job_file.hpp"

namespace pellory::measuring {

namespace {

constexpr std::array<std::string_view, 6> kMeasuredTypes{"pdf",  "epub",  "document",
                                                         "text", "audio", "video"};

}  // namespace

Result<MeasureRequest> checked_request(std::string_view path, std::string_view type,
                                       std::string_view what) {
  // A NUL would end the path early in system calls, so the file opened could differ from the one
  // checked.
  if (path_rules::holds_nul(path)) return fail(path_rules::nul_refusal(path));
  // The empty test comes first because `front()` needs at least one character.
  if (path.empty() || path.front() == '/' || path_rules::has_parent_component(path)) {
    return fail(std::string(kNotRelativePathText) + std::string(path));
  }
  bool measured = false;
  for (const std::string_view known : kMeasuredTypes)
    measured = measured || known == type;
  if (!measured) return fail(std::string(kNotMeasuredTypeText) + std::string(type));
  Want want = Want::kResolution;
  if (what == "preview") {
    want = Want::kPreview;
    if (type != "pdf") return fail(std::string(kPreviewOfPdfText));
  } else if (what != "resolution") {
    return fail(std::string(kUnknownWantText) + std::string(what));
  }
  return MeasureRequest{std::string(path), std::string(type), want};
}

std::string_view want_name(Want want) {
  return want == Want::kPreview ? "preview" : "resolution";
}

bool is_recording(std::string_view type) {
  return type == "audio" || type == "video";
}

// A recording gets the largest 64-bit value, which no size can exceed, so the size check in
// `open_job_file` does not refuse it.
std::uint64_t max_job_file_bytes(std::string_view type) {
  return is_recording(type) ? std::numeric_limits<std::uint64_t>::max() : kMaxJobFileBytes;
}

}  // namespace pellory::measuring
