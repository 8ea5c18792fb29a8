/*
 * Decides whether a path sent by a page may be read. The text is checked first, then its links are
 * resolved, and the result must lie in a granted folder. Callers get the resolved path, not the
 * text they passed in.
 */
#include "shell/plugins/read_scope.hpp"

#include <algorithm>
#include <string>

#include "lib/path_rules.hpp"

namespace pellory::shell::plugins {

Result<fs::path> page_path(std::string_view text) {
  // System calls take C strings and would stop at a NUL, so the path checked would differ from the
  // path opened.
  if (path_rules::holds_nul(text)) return fail(path_rules::nul_refusal(text));
  fs::path path{std::string(text)};
  if (!path.is_absolute()) return fail(std::string(kNotAbsoluteText) + std::string(text));
  if (path_rules::has_parent_component(text)) {
    return fail(std::string(kParentComponentText) + std::string(text));
  }
  return path;
}

Result<void> ReadScope::allow(const fs::path& folder) {
  if (!folder.is_absolute()) return fail(std::string(kNotAbsoluteText) + folder.string());
  std::lock_guard lock(mutex_);
  // Kept as given: the folder may not exist yet, so its links are resolved at each check.
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
    folders_.push_back(folder.lexically_normal());
  }
  return {};
}

std::vector<fs::path> ReadScope::granted() const {
  // Hands out a copy, so root_of can resolve links on the disk without holding the lock.
  std::lock_guard lock(mutex_);
  return folders_;
}

bool ReadScope::admits(const fs::path& resolved) const {
  return root_of(resolved).has_value();
}

std::optional<fs::path> ReadScope::root_of(const fs::path& resolved) const {
  for (const fs::path& folder : granted()) {
    // If the granted /home/a/data links to /mnt/data, then /mnt/data/x.txt is admitted and the
    // root returned is /mnt/data. With nested grants the first one granted wins.
    fs::path root = path_rules::resolve_links(folder);
    if (path_rules::lies_within(resolved, root, path_rules::FolderItself::kInside)) return root;
  }
  return std::nullopt;
}

Result<fs::path> ReadScope::confine(std::string_view text) const {
  auto path = page_path(text);
  if (!path) return path.error();
  fs::path resolved = path_rules::resolve_links(path.value());
  if (!admits(resolved)) return fail(std::string(kForbiddenPathText) + std::string(text));
  return resolved;
}

}  // namespace pellory::shell::plugins
