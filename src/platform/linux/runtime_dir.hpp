#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace pellory::platform {

// Where the private runtime folder (instance lock, sockets) lies.
struct RuntimeDirPlan {
  std::filesystem::path dir;
  bool make_private;  // a folder of our own in the shared temp folder, to create and check
};

// $XDG_RUNTIME_DIR when set to an absolute path; otherwise pellory-<uid> in the temp folder.
RuntimeDirPlan plan_runtime_dir(const std::optional<std::string>& xdg_runtime_dir,
                                const std::filesystem::path& temp_dir, uid_t uid);

// Creates `dir` with mode 0700 or checks the one there: it must be a real folder (not a link)
// owned by `uid`; a wider mode is narrowed to 0700.
Result<void> ensure_private_folder(const std::filesystem::path& dir, uid_t uid);

// The runtime folder of this user, ready for use.
Result<std::filesystem::path> private_runtime_dir();

}  // namespace pellory::platform
