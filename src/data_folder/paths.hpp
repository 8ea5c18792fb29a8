#pragma once

// What a data folder holds and how its entries are looked at. Comparing paths follows the shared
// rules of lib/path_rules.hpp.

#include <filesystem>
#include <string_view>

namespace pellory::data_folder {

namespace fs = std::filesystem;

// A folder holds canvas data when this file is at its top level.
inline constexpr std::string_view kManifestName = "pellory.json";

// The folder can be listed and has no entry at all (hidden ones count).
bool is_empty_dir(const fs::path& folder);

// The manifest inside `folder` is a file (links followed).
bool holds_data(const fs::path& folder);

// Any entry, of any kind, is at `path` (a final link is not followed).
bool entry_exists(const fs::path& path);

}  // namespace pellory::data_folder
