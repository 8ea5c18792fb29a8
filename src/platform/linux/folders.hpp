#pragma once

// The user's standard folders on Linux: the XDG Documents folder and this application's data
// folder under $XDG_DATA_HOME. Needs no display.

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_local.hpp"
#include "lib/result.hpp"

namespace pellory::linux_folders {

inline constexpr std::string_view kNoDocumentsText = "the Documents folder could not be found";
inline constexpr std::string_view kNoAppDataText = "the application-data folder could not be found";

// The XDG Documents folder (GLib's lookup of user-dirs.dirs), else $HOME/Documents.
Result<std::filesystem::path> documents_folder();

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<identifier>.
Result<std::filesystem::path> app_data_folder(std::string_view identifier);

class LinuxStandardFolders : public StandardFolders {
 public:
  explicit LinuxStandardFolders(std::string identifier);
  Result<std::filesystem::path> documents() const override;
  Result<std::filesystem::path> app_local_data() const override;

 private:
  std::string identifier_;
};

}  // namespace pellory::linux_folders
