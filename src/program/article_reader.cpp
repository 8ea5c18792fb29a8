/*
 * Looks the script up in the asset table and Brotli-decodes it, answering a missing entry and a
 * failed decode alike.
 */
#include "program/article_reader.hpp"

#include "assets/brotli_codec.hpp"

namespace pellory::capture {

std::string article_reader_from(const assets::AssetTable& files) {
  const auto compressed = files.find(kArticleReaderPath);
  if (!compressed) return {};
  auto source = assets::brotli_decode(*compressed);
  if (!source) return {};
  return std::string(source.value().begin(), source.value().end());
}

}  // namespace pellory::capture
