#pragma once

// The opener plug-in: addresses and files handed to the system, and items shown in the file
// manager. The data-folder commands use the same object through data_folder::Opener.
//
//   opener.open_url           {url}  -> null   (http, https, mailto and tel addresses only)
//   opener.reveal_item_in_dir {path} -> null   (a path inside the file-system scope)

#include <string_view>

#include "data_folder/show.hpp"
#include "lib/result.hpp"

namespace pellory::shell::plugins {

class SystemOpener : public data_folder::Opener {
 public:
  // Opens an address with the system's handler for its scheme; the address was checked.
  virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace pellory::shell::plugins
