#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellory::assets {

// A table of compressed front-end files keyed by URL path ("/index.html").
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  // The compressed bytes stored under `key` (compared byte for byte), or nothing.
  virtual std::optional<std::span<const std::uint8_t>> find(std::string_view key) const = 0;
};

}  // namespace pellory::assets
