#pragma once

// The one file a measuring page may read: the file of its current job, opened by the host
// read-only and confined to the data folder. The path's links are resolved before the check
// that it lies inside the folder, and the open beneath the folder then follows none, so a link
// swapped in after the check still cannot lead outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data_folder/state.hpp"
#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace pellory::measuring {

// The most a document may hold to be measured: what the reader reads of one data-folder file,
// and what the page copies into the folder as a document.
inline constexpr std::uint64_t kMaxJobFileBytes = 256 * 1024 * 1024;

std::string job_file_too_large_text();

struct JobFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens `relative` (a path checked by `checked_request`) in the current data folder: a regular
// file strictly inside it of at most `max_bytes`, or why not (for a larger file,
// job_file_too_large_text()).
Result<JobFile> open_job_file(const data_folder::DataFolder& folder, std::string_view relative,
                              std::uint64_t max_bytes = kMaxJobFileBytes);

}  // namespace pellory::measuring
