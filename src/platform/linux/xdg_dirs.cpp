/*
 * Works out per-user folders from environment variables and the account database. app_cache_dir
 * gathers the values; xdg_base_dir decides from its arguments alone.
 */
#include "platform/linux/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pellory::platform {

namespace {

// $HOME, or the account's home folder when the variable is missing.
std::optional<std::string> home_dir() {
  // An empty HOME counts as missing, so the account entry is tried next.
  if (auto home = env_value("HOME"); home && !home->empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  // Copied, because a later change to the environment may invalidate getenv's pointer.
  return std::string(value);
}

Result<std::filesystem::path> xdg_base_dir(const std::optional<std::string>& variable,
                                           const std::optional<std::string>& home,
                                           std::string_view fallback) {
  if (variable && std::filesystem::path(*variable).is_absolute())
    return std::filesystem::path(*variable);
  // Checked only now, so an absolute variable works even without a known home.
  if (!home || !std::filesystem::path(*home).is_absolute()) return fail("no home folder is known");
  return std::filesystem::path(*home) / fallback;
}

Result<std::filesystem::path> app_cache_dir(std::string_view identifier) {
  // With XDG_CACHE_HOME unset and HOME=/home/u, the identifier "app" gives /home/u/.cache/app.
  auto base = xdg_base_dir(env_value("XDG_CACHE_HOME"), home_dir(), ".cache");
  if (!base) return base;
  return base.value() / identifier;
}

}  // namespace pellory::platform
