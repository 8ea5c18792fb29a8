#pragma once

// The front end's article reader, built as one classic script beside the pages and embedded
// with them; the capture windows of `capture_article` run it.

#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace pellory::capture {

inline constexpr std::string_view kArticleReaderPath = "/capture-extractor.js";

// The reader's source from the embedded files; empty when the build has none or it does not
// decode, so that article captures fail while every other capture still works.
std::string article_reader_from(const assets::AssetTable& files);

}  // namespace pellory::capture
