#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace pellory::assets {

// What the app-local protocol answers to one request.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// The page every unknown path falls back to; the table always holds it.
inline constexpr std::string_view kIndexKey = "/index.html";

// Finds the file for a request address of `origin` (falling back to the index page), decodes
// it and labels it. A file that cannot be decoded is answered 500 with the error as plain text.
AssetResponse answer_asset_request(const AssetTable& table, std::string_view uri,
                                   std::string_view origin);

}  // namespace pellory::assets
