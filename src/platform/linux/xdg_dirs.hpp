#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::platform {

// An XDG base folder: the variable's value when it is an absolute path (the XDG rules ignore
// relative ones), else `fallback` under the home folder.
Result<std::filesystem::path> xdg_base_dir(const std::optional<std::string>& variable,
                                           const std::optional<std::string>& home,
                                           std::string_view fallback);

// The per-user cache folder: $XDG_CACHE_HOME/<identifier> (~/.cache/...).
Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

// The value of an environment variable, if set.
std::optional<std::string> env_value(const char* name);

}  // namespace pellory::platform
