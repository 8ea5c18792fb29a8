#pragma once

#include "assets/perfect_hash.hpp"

namespace pellory::assets {

// The front end's files, compressed and compiled into the executable at build time.
const PerfectHashTable& embedded_assets();

}  // namespace pellory::assets
