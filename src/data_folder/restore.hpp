#pragma once

// The data-folder restore of the setup step: decides the data folder of this run from the record,
// cleans up after an earlier copy-move and grants pages access to the folder.

#include <optional>
#include <ostream>
#include <string_view>

#include "data_folder/context.hpp"
#include "data_folder/lock.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kNotPlacedPrefix = "the data folder could not be placed: ";

// Places the data folder; a failure leaves no root and is the result.
Result<void> place_at_start(const Context& context);

// A data folder that another running process holds.
struct TakenFolder {
  fs::path folder;
  Holder holder;
};

// The folder the restore will place, read from the record without changing anything: the
// recorded folder, else the default one. Nothing when the default cannot be found.
std::optional<fs::path> planned_root(const Context& context);

// Holds `folder` for this process's writes when it is an existing folder with a lock file.
// Answers who holds it when another process does; a folder that cannot be claimed otherwise
// (missing, or never written by an earlier run) is left for the first write to claim, so that
// a start that does not go on with the folder leaves no lock file in it.
std::optional<TakenFolder> hold_folder(const Context& context, const fs::path& folder);

// The setup step's restore: runs place_at_start and writes one line to `errors`
// ("the data folder could not be placed: " and the failure) when it fails, then holds the
// placed folder. Answers the holder when another process holds the folder: this instance must
// then leave it alone. Never fails itself.
std::optional<TakenFolder> restore(const Context& context, std::ostream& errors);

}  // namespace pellory::data_folder
