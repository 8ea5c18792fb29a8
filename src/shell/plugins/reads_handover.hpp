#pragma once

// The answer that hands the main page every read made ahead in one trip: the data folder's status
// as the `data_folder` command answers it, and each read with the very answer the page would
// have got for its call. As JSON:
//   {"dataFolder": {"answer": <status>} or {"error": <text>} (left out when not known),
//    "reads": [{"command", "path", "suffix", then "answer": <value> or "error": <text>}]}

#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "shell/plugins/reads_ahead.hpp"

namespace pellory::shell::plugins {

// `status` is the JSON text of the data folder's status, or why it could not be had.
std::string handed_over_text(const std::optional<Result<std::string>>& status,
                             const std::vector<ReadsAhead::TakenRead>& reads);

}  // namespace pellory::shell::plugins
