/*
 * Looks at folders and their entries through error codes rather than exceptions, so a folder that
 * cannot be listed counts as not empty.
 */
#include "data_folder/paths.hpp"

#include <string>
#include <system_error>

namespace pellory::data_folder {

bool is_empty_dir(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  return !error && entries == fs::directory_iterator();
}

bool holds_data(const fs::path& folder) {
  std::error_code error;
  // An error, such as a missing folder, answers false.
  return fs::is_regular_file(folder / std::string(kManifestName), error);
}

bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace pellory::data_folder
