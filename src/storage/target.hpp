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

// A checked data-folder path and where the write opens it: the folder that holds it, relative to
// the data folder (links on the way already resolved, "" for the top), and its own name.
struct Target {
  fs::path path;       // exactly as sent
  std::string folder;  // no link, no "..": opened beneath the data folder's descriptor
  std::string name;
};

// The path rule: absolute, no ".." component and no NUL byte, and strictly inside the current
// root once both are resolved (links followed).
Result<Target> target(const data_folder::DataFolder& state, std::string_view text);

}  // namespace pellory::storage
