/*
 * Resolves paths against the file system and compares them component by component. same_location
 * and is_inside pass both sides through resolve_links, then split them and compare names;
 * lies_within skips the resolving, so its caller must have done it. The NUL and ".." checks look
 * at text alone and never touch the disk. Nothing is stored between calls, so an answer reflects
 * the links and folders present during the call.
 */
#include "lib/path_rules.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace pellory::path_rules {

namespace {

// Links followed by hand while resolving one path; the system's own limit for a lookup.
constexpr int kMaxLinkHops = 40;

struct Components {
  bool absolute = false;
  std::vector<std::string> names;  // without empty and "." components
};

// Keeps ".." as an ordinary name, since removing it by text would be wrong behind a link.
// "/a//./b/" gives absolute with a and b.
Components split(const fs::path& path) {
  Components parts;
  const std::string& text = path.native();
  parts.absolute = !text.empty() && text.front() == '/';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    if (!name.empty() && name != ".") parts.names.push_back(std::move(name));
    start = end + 1;
  }
  return parts;
}

fs::path join(const Components& parts, size_t count) {
  fs::path path = parts.absolute ? fs::path("/") : fs::path();
  for (size_t i = 0; i < count; ++i)
    path /= parts.names[i];
  return path;
}

bool canonical_of(const fs::path& path, fs::path& out) {
  std::error_code error;
  out = fs::canonical(path, error);
  return !error;
}

// Where a link at `link` points, as a path (relative targets are taken from the link's folder).
bool link_target(const fs::path& link, fs::path& out) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(link, error)) || error) return false;
  const fs::path target = fs::read_symlink(link, error);
  if (error) return false;
  out = target.is_absolute() ? target : link.parent_path() / target;
  return true;
}

// The length test comes first so that indexing `inner` stays in range.
bool starts_with(const Components& inner, const Components& outer, FolderItself itself) {
  if (inner.absolute != outer.absolute || inner.names.size() < outer.names.size()) return false;
  if (inner.names.size() == outer.names.size() && itself == FolderItself::kOutside) return false;
  for (size_t i = 0; i < outer.names.size(); ++i) {
    if (inner.names[i] != outer.names[i]) return false;
  }
  return true;
}

}  // namespace

fs::path resolve_links(const fs::path& path) {
  fs::path current = path;
  // Each round returns, follows one link or gives up, so links that form a loop end here and the
  // original path comes back.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    fs::path canonical;
    if (canonical_of(current, canonical)) return canonical;
    const Components parts = split(current);
    bool followed_link = false;
    // Set names aside from the end until an ancestor resolves; ".." is not a name to set aside.
    for (size_t kept = parts.names.size(); kept > 0 && parts.names[kept - 1] != ".."; --kept) {
      const fs::path candidate = join(parts, kept);
      fs::path target;
      // The link test must precede the ancestor test, or a dangling link would be kept as a plain
      // missing name. With /d/l/x, where l points to the missing /e, the round ends with /e/x, and
      // the next one resolves "/" and appends e and x.
      if (link_target(candidate, target)) {
        for (size_t i = kept; i < parts.names.size(); ++i)
          target /= parts.names[i];
        current = target;
        followed_link = true;
        break;
      }
      if (kept - 1 == 0 && !parts.absolute) break;  // a relative path with nothing left
      if (canonical_of(join(parts, kept - 1), canonical)) {
        // Starts at kept - 1 because that name is the first one beyond the resolved ancestor.
        for (size_t i = kept - 1; i < parts.names.size(); ++i)
          canonical /= parts.names[i];
        return canonical;
      }
    }
    if (!followed_link) break;
  }
  return path;
}

bool same_location(const fs::path& a, const fs::path& b) {
  const Components left = split(resolve_links(a)), right = split(resolve_links(b));
  return left.absolute == right.absolute && left.names == right.names;
}

bool lies_within(const fs::path& path, const fs::path& folder, FolderItself itself) {
  return starts_with(split(path), split(folder), itself);
}

bool is_inside(const fs::path& path, const fs::path& folder, FolderItself itself) {
  return lies_within(resolve_links(path), resolve_links(folder), itself);
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The result is for display only: a NUL and a literal backslash followed by 0 look the same in it.
std::string with_nul_shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string nul_refusal(std::string_view text) {
  return std::string(kNulInPathText) + with_nul_shown(text);
}

// Compares whole components, so "a/.." matches but "a/..b" does not.
bool has_parent_component(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace pellory::path_rules
