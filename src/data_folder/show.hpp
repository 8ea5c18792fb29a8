#pragma once

// Showing a data-folder file to the user: in the file manager, or opened with the system.

#include <filesystem>
#include <string_view>

#include "data_folder/state.hpp"
#include "lib/result.hpp"
#include "shell/plugins/opener.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kNotInDataFolderText = "not in the data folder: ";

// The shell's opener plug-in; it answers later, on the main thread.
using Opener = shell::plugins::SystemOpener;

// The showing rule: the path must be the data folder itself or lie inside it once resolved.
// NUL bytes and ".." components are refused, since the opener would read them differently.
Result<fs::path> in_data_folder(const DataFolder& state, std::string_view text);

// Command `reveal_in_data_folder`: the opener gets the canonical path, which must exist.
// `done` gets the answer once, at once for a refused path, else from the opener.
void reveal_in_data_folder(const DataFolder& state, Opener& opener, std::string_view window,
                           std::string_view path, Opener::Done done);

// Command `open_in_data_folder`: the opener gets the canonical path, which must exist.
void open_in_data_folder(const DataFolder& state, Opener& opener, std::string_view window,
                         std::string_view path, Opener::Done done);

}  // namespace pellory::data_folder
