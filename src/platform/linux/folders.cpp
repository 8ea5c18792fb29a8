/*
 * Finds the user's Documents folder and the application's data folder by trying sources in order,
 * the desktop's own setting first and a fixed place under HOME second. When neither source
 * answers, the result is an error with a fixed text. LinuxStandardFolders passes its calls to the
 * two free functions and adds the stored identifier.
 */
#include "platform/linux/folders.hpp"

#include <glib.h>

#include <cstdlib>
#include <optional>

namespace pellory::linux_folders {

namespace fs = std::filesystem;

namespace {

// An environment variable that names an absolute path; relative values are ignored, as the XDG
// base-directory rules require.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is refused here too, because its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

Result<fs::path> documents_folder() {
  // GLib owns this string, so it is copied into the path and not freed.
  if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    return fs::path(documents);
  }
  if (auto home = absolute_env("HOME")) return *home / "Documents";
  return fail(std::string(kNoDocumentsText));
}

Result<fs::path> app_data_folder(std::string_view identifier) {
  if (auto data_home = absolute_env("XDG_DATA_HOME")) return *data_home / std::string(identifier);
  if (auto home = absolute_env("HOME")) {
    return *home / ".local" / "share" / std::string(identifier);
  }
  return fail(std::string(kNoAppDataText));
}

LinuxStandardFolders::LinuxStandardFolders(std::string identifier)
    : identifier_(std::move(identifier)) {}

Result<fs::path> LinuxStandardFolders::documents() const {
  return documents_folder();
}

Result<fs::path> LinuxStandardFolders::app_local_data() const {
  return app_data_folder(identifier_);
}

}  // namespace pellory::linux_folders
