#pragma once

// The rules every write into the data folder passes: only the main window writes, and only to
// an absolute path strictly inside the current data folder.

#include <filesystem>
#include <string_view>

#include "data_folder/state.hpp"
#include "lib/result.hpp"

namespace pellory::storage {

namespace fs = std::filesystem;

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kOnlyMainText = "only the main window writes to the data folder";
inline constexpr std::string_view kNotDataPathText = "not a path in the data folder: ";

// Accepts the label "main" only.
Result<void> ensure_may_write(std::string_view window);

// The path rule: absolute, no ".." component and no NUL byte, and strictly inside the current
// root once both are resolved (links followed). The result is the path exactly as sent.
Result<fs::path> target(const data_folder::DataFolder& state, std::string_view text);

}  // namespace pellory::storage
