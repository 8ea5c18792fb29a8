#include "assets/asset_response.hpp"

#include <array>

#include "assets/brotli_codec.hpp"
#include "assets/content_type.hpp"
#include "assets/url_path.hpp"

namespace pellory::assets {

namespace {

constexpr int kOk = 200;
constexpr int kServerError = 500;

AssetResponse plain_error(std::string_view message) {
  return AssetResponse{kServerError, "text/plain",
                       std::vector<std::uint8_t>(message.begin(), message.end())};
}

// The key itself, then as a page, then as a folder's page, then the index page.
// The file found and the key it was found under: the key's ending decides its type.
struct Found {
  std::span<const std::uint8_t> compressed;
  std::string key;
};

std::optional<Found> find_with_fallback(const AssetTable& table, const std::string& key) {
  const std::array candidates{key, key + ".html", key + "/index.html", std::string(kIndexKey)};
  for (const std::string& candidate : candidates) {
    if (auto found = table.find(candidate)) return Found{*found, candidate};
  }
  return std::nullopt;
}

}  // namespace

AssetResponse answer_asset_request(const AssetTable& table, std::string_view uri,
                                   std::string_view origin) {
  std::string path = request_path(uri, origin);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const auto found = find_with_fallback(table, "/" + path);
  if (!found) return plain_error("the embedded files hold no index page");
  auto decoded = brotli_decode(found->compressed);
  if (!decoded) return plain_error(decoded.error().message);
  const std::string_view type = content_type_for(found->key, decoded.value());
  return AssetResponse{kOk, std::string(type), std::move(decoded).value()};
}

}  // namespace pellory::assets
