#pragma once

// The data-folder restore of the setup step: decides the data folder of this run from the record,
// cleans up after an earlier copy-move and grants pages access to the folder.

#include <ostream>
#include <string_view>

#include "data_folder/context.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kNotPlacedPrefix = "the data folder could not be placed: ";

// Places the data folder; a failure leaves no root and is the result.
Result<void> place_at_start(const Context& context);

// The setup step's restore: runs place_at_start and writes one line to `errors`
// ("the data folder could not be placed: " and the failure) when it fails. Never fails itself.
void restore(const Context& context, std::ostream& errors);

}  // namespace pellory::data_folder
