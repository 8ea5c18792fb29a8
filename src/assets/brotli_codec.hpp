#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/result.hpp"

namespace pellory::assets {

// Decodes one whole Brotli stream; a broken or truncated stream is an error.
Result<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

// Encodes bytes as one Brotli stream at the given quality (0 to 11).
std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> bytes, int quality);

}  // namespace pellory::assets
