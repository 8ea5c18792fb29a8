#pragma once

// The opener plug-in: addresses and files handed to the system, and items shown in the file
// manager. Handing over may wait on other programs (a file manager that does not answer), so
// every call answers later through `done`, on the main thread; nothing here blocks the caller.
//
//   opener.open_url           {url}  -> null   (http, https, mailto and tel addresses only)
//   opener.reveal_item_in_dir {path} -> null   (a path inside the file-system scope)

#include <filesystem>
#include <functional>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::shell::plugins {

class SystemOpener {
 public:
  using Done = std::function<void(Result<void>)>;

  virtual ~SystemOpener() = default;
  // Opens an address with the system's handler for its scheme; the address was checked.
  virtual void open_url(std::string_view url, Done done) = 0;
  // Opens the file with the system's default application for its kind.
  virtual void open(const std::filesystem::path& path, Done done) = 0;
  // Shows the item selected in its folder in the file manager.
  virtual void reveal(const std::filesystem::path& path, Done done) = 0;
};

}  // namespace pellory::shell::plugins
