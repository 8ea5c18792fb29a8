#pragma once

// A read scope of the shell: the folders that pages may read, each with everything below it.
// The file-system plug-in and the asset scheme each hold one; the data-folder restore widens both.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "shell/dialogs.hpp"

namespace pellory::shell::plugins {

namespace fs = std::filesystem;

inline constexpr std::string_view kForbiddenPathText = "forbidden path: ";
inline constexpr std::string_view kNotAbsoluteText = "the path is not absolute: ";
inline constexpr std::string_view kParentComponentText = "the path holds a \"..\" component: ";

// Lexical checks on a path a page sent: absolute, no NUL byte, no ".." component.
Result<fs::path> page_path(std::string_view text);

class ReadScope final : public GrantableScope {
 public:
  // Adds `folder` and everything below it, names beginning with a dot included. Grants only grow.
  Result<void> allow(const fs::path& folder) override;

  // The page's path, resolved, when it passes the lexical checks and lies inside a granted
  // folder once links are resolved; an empty scope refuses every path.
  Result<fs::path> confine(std::string_view text) const;

  // True when an already resolved path lies inside a granted folder.
  bool admits(const fs::path& resolved) const;

  // The granted folder, links resolved, that an already resolved path lies in.
  std::optional<fs::path> root_of(const fs::path& resolved) const;

 private:
  std::vector<fs::path> granted() const;

  mutable std::mutex mutex_;  // guards only reads and replacements of `folders_`
  std::vector<fs::path> folders_;
};

}  // namespace pellory::shell::plugins
