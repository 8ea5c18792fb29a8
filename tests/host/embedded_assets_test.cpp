/*
 * Looks up each file of the built front end in the embedded table, decompresses the entry and
 * compares it with the file on disk.
 */
#include "assets/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/brotli_codec.hpp"
#include "program/article_reader.hpp"
#include "temp_folder.hpp"

namespace pellory::assets {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

// The executable's table holds exactly the built front end, each file byte for byte.
TEST(EmbeddedAssets, HoldEveryFileOfTheBuiltFrontEndUnchanged) {
  const fs::path dist = PELLORY_DIST_DIR;
  const PerfectHashTable& table = embedded_assets();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys are paths below the folder with a leading slash and forward slashes: "assets/a.js" is
    // looked up as "/assets/a.js".
    const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    const auto compressed = table.find(key);
    ASSERT_TRUE(compressed.has_value()) << key;
    const auto decoded = brotli_decode(*compressed);
    ASSERT_TRUE(decoded.ok()) << key << ": " << decoded.error().message;
    EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), read_file(item.path()))
        << key;
  }
  // Every file was found above, so an equal count leaves no room for an entry without a file.
  EXPECT_EQ(table.entries().size(), files);
  // An empty folder and an empty table would agree so far; these lookups fail then.
  EXPECT_TRUE(table.find("/index.html").has_value());
  EXPECT_TRUE(table.find(capture::kArticleReaderPath).has_value());
}

}  // namespace
}  // namespace pellory::assets
