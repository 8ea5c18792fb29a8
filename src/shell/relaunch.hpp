#pragma once

// Starting a new instance of this program with the same arguments, for `restart`.

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace pellory::shell {

// Starts `executable` with `arguments` (the first is the program name) as a new process that
// inherits no descriptor beyond standard input, output and error, and does not wait for it.
Result<void> start_process(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments);

}  // namespace pellory::shell
