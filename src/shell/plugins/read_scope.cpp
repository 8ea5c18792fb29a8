#include "shell/plugins/read_scope.hpp"

#include <algorithm>
#include <string>

#include "lib/path_rules.hpp"

namespace pellory::shell::plugins {

Result<fs::path> page_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kNulInPathText));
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
  std::lock_guard lock(mutex_);
  return folders_;
}

bool ReadScope::admits(const fs::path& resolved) const {
  const auto folders = granted();
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
    return path_rules::lies_within(resolved, path_rules::resolve_links(folder),
                                   path_rules::FolderItself::kInside);
  });
}

Result<fs::path> ReadScope::confine(std::string_view text) const {
  auto path = page_path(text);
  if (!path) return path.error();
  fs::path resolved = path_rules::resolve_links(path.value());
  if (!admits(resolved)) return fail(std::string(kForbiddenPathText) + std::string(text));
  return resolved;
}

}  // namespace pellory::shell::plugins
