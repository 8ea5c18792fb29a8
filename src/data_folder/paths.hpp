#pragma once

// Path comparisons that every data-folder rule uses. Paths are compared in their resolved form
// (links followed, "." and ".." removed) so that a link cannot lead a path out of a folder
// without it being seen.

#include <filesystem>
#include <string_view>

namespace pellory::data_folder {

namespace fs = std::filesystem;

// A folder holds canvas data when this file is at its top level.
inline constexpr std::string_view kManifestName = "pellory.json";

// `path` resolved through its deepest existing ancestor: the canonical form of that ancestor with
// the missing names appended. A link on the way is followed even when its target is missing, so
// that a dangling link is judged by where it points. Unresolvable paths come back unchanged.
fs::path resolved(const fs::path& path);

// The two paths resolve to the same location, compared component by component.
bool same_path(const fs::path& a, const fs::path& b);

// `path` resolves to a location strictly below `folder` (component by component; the folder
// itself is not inside, and neither is a sibling whose name merely starts with the folder's).
bool is_inside(const fs::path& path, const fs::path& folder);

// The folder can be listed and has no entry at all (hidden ones count).
bool is_empty_dir(const fs::path& folder);

// The manifest inside `folder` is a file (links followed).
bool holds_data(const fs::path& folder);

// Any entry, of any kind, is at `path` (a final link is not followed).
bool entry_exists(const fs::path& path);

}  // namespace pellory::data_folder
