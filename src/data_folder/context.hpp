#pragma once

// What the data-folder operations need of the shell: its standard folders and the two scopes
// through which pages read files (the file-system plug-in and the asset scheme).

#include <filesystem>

#include "data_folder/state.hpp"
#include "lib/app_local.hpp"
#include "lib/result.hpp"
#include "shell/dialogs.hpp"

namespace pellory::data_folder {

// A read scope of the shell. Grants are only ever added: a folder allowed once stays readable
// by pages until the application exits.
using AccessScope = shell::GrantableScope;

struct Grants {
  AccessScope& file_system;
  AccessScope& asset;
};

struct Context {
  DataFolder& state;
  const StandardFolders& folders;
  Grants grants;
};

// Grants read access to `folder`, first in the file-system scope, then in the asset scope.
Result<void> allow(const Grants& grants, const fs::path& folder);

}  // namespace pellory::data_folder
