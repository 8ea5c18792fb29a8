/*
 * Checks that the reader script is looked up in an asset table, decoded from Brotli and returned
 * as text, and that a missing or undecodable entry gives an empty string, not an error.
 */
#include "program/article_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "assets/brotli_codec.hpp"

namespace pellory::capture {
namespace {

class FakeFiles final : public assets::AssetTable {
 public:
  std::optional<std::span<const std::uint8_t>> find(std::string_view key) const override {
    const auto found = files.find(std::string(key));
    if (found == files.end()) return std::nullopt;
    // The span only borrows the stored bytes, so an entry must not be replaced while its span is
    // in use.
    return std::span<const std::uint8_t>(found->second);
  }
  std::map<std::string, std::vector<std::uint8_t>> files;
};

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ArticleReader, IsTheDecodedScriptOrNothingWhenMissingOrBroken) {
  FakeFiles files;
  EXPECT_EQ(article_reader_from(files), "");
  files.files[std::string(kArticleReaderPath)] = bytes_of("not brotli at all");
  EXPECT_EQ(article_reader_from(files), "");
  files.files[std::string(kArticleReaderPath)] =
      assets::brotli_encode(bytes_of("window.reader = 1;"), 5);
  EXPECT_EQ(article_reader_from(files), "window.reader = 1;");
}

}  // namespace
}  // namespace pellory::capture
