#pragma once

// The path rules every part of the program shares: how links are resolved, when a path lies
// inside a folder, and which texts name a parent folder. Paths are compared in their resolved
// form (links followed, "." and ".." removed) so that a link cannot lead a path out of a folder
// without it being seen.

#include <filesystem>
#include <string>
#include <string_view>

namespace pellory::path_rules {

namespace fs = std::filesystem;

// Whether the folder itself counts as inside it. The data folder's writes need a file strictly
// below it; showing a path and granting reads accept the folder too.
enum class FolderItself { kInside, kOutside };

// `path` resolved through its deepest existing ancestor: the canonical form of that ancestor with
// the missing names appended. A link on the way is followed even when its target is missing, so
// that a dangling link is judged by where it points. Unresolvable paths come back unchanged.
fs::path resolve_links(const fs::path& path);

// The two paths resolve to the same location, compared component by component.
bool same_location(const fs::path& a, const fs::path& b);

// `path` lies below `folder`, both taken as they are (already resolved), compared component by
// component: a sibling whose name merely begins with the folder's name is not inside, and empty
// or "." components do not count.
bool lies_within(const fs::path& path, const fs::path& folder, FolderItself itself);

// `path` resolves to a location below the resolved `folder` (see `lies_within`).
bool is_inside(const fs::path& path, const fs::path& folder, FolderItself itself);

// True when the text has a ".." component (components split at "/").
bool has_parent_component(std::string_view text);

// A NUL ends a path in every system call, so whatever follows it would be cut off unseen: every
// command refuses a path that holds one, with this text and the path.
inline constexpr std::string_view kNulInPathText = "the path holds a NUL byte: ";

bool holds_nul(std::string_view text);

// The text with each NUL shown as "\0", for a message (a NUL would end the message there).
std::string with_nul_shown(std::string_view text);

// kNulInPathText and the path, its NULs shown.
std::string nul_refusal(std::string_view text);

}  // namespace pellory::path_rules
