/*
 * Checks how a request address turns into a response, and the brotli codec underneath, against a
 * small in-memory table. Texts are compressed as the table is filled, so a successful answer has
 * to get from address to key to stored stream to decoded body. The request tests look at status,
 * content type and the start of the body, while the codec tests call brotli_decode directly. Each
 * request test builds its own table, so they share no state.
 */
#include "assets/asset_response.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "assets/brotli_codec.hpp"

namespace pellory::assets {
namespace {

// Has no trailing slash, so the "bare origin" case is exactly this text with an empty path after
// it.
constexpr const char* kOrigin = "pellory://localhost";
constexpr int kQuality = 5;

std::vector<std::uint8_t> compress(std::string_view text) {
  return brotli_encode(std::vector<std::uint8_t>(text.begin(), text.end()), kQuality);
}

// A small front end: a few pages and files, and one entry whose stream is broken.
class FixtureTable final : public AssetTable {
 public:
  FixtureTable() {
    add("/index.html", "<!doctype html><title>index</title>");
    add("/about.html", "<!doctype html><title>about</title>");
    add("/docs/index.html", "<!doctype html><title>docs</title>");
    add("/assets/app.js", "export const app = 1;");
    add("/assets/app.css", ":root{}");
    add("/pointers/hand.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    add("/pdfjs/cmaps/LICENSE", "Copyright notice");
    add("/pdfjs/cmaps/A.bcmap", "<html><script>");
    // The length is explicit because the text starts with a zero byte: built from the pointer
    // alone, the string would be empty. Five bytes of header and four of "font" make 9.
    add("/fonts/DM Sans.ttf", std::string("\0\1\0\0\0font", 9));
    add("/caf\xC3\xA9.txt", "accented name");
    // Stored directly, since add would compress these bytes into a valid stream.
    files_["/broken.js"] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01};
    auto truncated = compress(std::string(5000, 'x') + "tail");
    // Half of a valid stream: decoding starts well but runs out of input before the end of the
    // 5004 characters.
    truncated.resize(truncated.size() / 2);
    files_["/truncated.js"] = truncated;
  }

  // The span points into the table's own vector, so it holds only while the table lives and the
  // entry is unchanged. Keys match exactly, including case.
  std::optional<std::span<const std::uint8_t>> find(std::string_view key) const override {
    const auto found = files_.find(std::string(key));
    if (found == files_.end()) return std::nullopt;
    return std::span<const std::uint8_t>(found->second);
  }

 private:
  void add(const std::string& key, std::string_view text) { files_[key] = compress(text); }
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

std::string body_of(const AssetResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// The two views own nothing, so they must refer to text that outlives the case, such as the
// literals used below.
struct RequestCase {
  const char* name;
  std::string uri;
  std::string_view type;
  std::string_view body_start;
};

TEST(AnswerAssetRequest, FindsTheFileOrFallsBackToTheIndexPage) {
  const FixtureTable table;
  const std::vector<RequestCase> cases{
      {"root", "pellory://localhost/", "text/html", "<!doctype html><title>index"},
      {"bare origin", "pellory://localhost", "text/html", "<!doctype html><title>index"},
      {"index by name", "pellory://localhost/index.html", "text/html",
       "<!doctype html><title>index"},
      {"script", "pellory://localhost/assets/app.js", "text/javascript", "export const app"},
      {"stylesheet with a query", "pellory://localhost/assets/app.css?v=2", "text/css", ":root"},
      {"page without its ending", "pellory://localhost/about", "text/html",
       "<!doctype html><title>about"},
      {"folder page", "pellory://localhost/docs/", "text/html", "<!doctype html><title>docs"},
      {"unknown script gets the index page", "pellory://localhost/assets/nope.js", "text/html",
       "<!doctype html><title>index"},
      {"unknown folder gets the index page", "pellory://localhost/assets/", "text/html",
       "<!doctype html><title>index"},
      {"key in another case is absent", "pellory://localhost/ASSETS/APP.JS", "text/html",
       "<!doctype html><title>index"},
      {"svg by its name, not its xml start", "pellory://localhost/pointers/hand.svg",
       "image/svg+xml", "<?xml"},
      {"file without a dot is data", "pellory://localhost/pdfjs/cmaps/LICENSE",
       "application/octet-stream", "Copyright"},
      {"a file of unknown kind is data", "pellory://localhost/pdfjs/cmaps/A.bcmap",
       "application/octet-stream", "<html>"},
      {"escaped space finds the font", "pellory://localhost/fonts/DM%20Sans.ttf",
       "application/font-sfnt", std::string_view("\0\1\0\0\0", 5)},
      {"escaped accents find the file", "pellory://localhost/caf%C3%A9.txt", "text/plain",
       "accented"},
      {"another origin gets the index page", "https://example.com/assets/app.js", "text/html",
       "<!doctype html><title>index"},
      {"query-only address", "pellory://localhost/?card=Books%2Fk2", "text/html",
       "<!doctype html><title>index"},
  };
  for (const auto& c : cases) {
    const AssetResponse response = answer_asset_request(table, c.uri, kOrigin);
    // An unknown path also gives 200, so a failed lookup shows only in the type or the body.
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(response.content_type, c.type) << c.name;
    // The expected start of a page runs into its title, because all the pages begin with the same
    // doctype.
    EXPECT_TRUE(body_of(response).starts_with(c.body_start)) << c.name << ": " << body_of(response);
  }
}

TEST(AnswerAssetRequest, ABrokenStreamIsAnsweredWithStatus500AndItsError) {
  const FixtureTable table;
  for (const char* uri : {"pellory://localhost/broken.js", "pellory://localhost/truncated.js"}) {
    const AssetResponse response = answer_asset_request(table, uri, kOrigin);
    EXPECT_EQ(response.status, 500) << uri;
    EXPECT_EQ(response.content_type, "text/plain") << uri;
    EXPECT_TRUE(body_of(response).starts_with("brotli stream: ")) << body_of(response);
  }
}

TEST(BrotliDecode, RoundTripsLargeAndEmptyInputs) {
  std::string large;
  // Repeatable, varied digits: 0, 7919, 15838 and so on, wrapping at i = 14 to 110866 - 104729 =
  // 6137. The largest product, about 158 million, fits an int.
  for (int i = 0; i < 20000; ++i)
    large += std::to_string(i * 7919 % 104729) + ",";
  for (const std::string& text : {std::string(), std::string("a"), large}) {
    const auto decoded = brotli_decode(compress(text));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(std::string(decoded.value().begin(), decoded.value().end()), text);
  }
}

TEST(BrotliDecode, RefusesBytesAfterTheEndOfTheStream) {
  auto stream = compress("complete");
  // The stream before this byte is complete, so the decoder must report leftover input as an error
  // even though the whole text was decoded.
  stream.push_back(0x00);
  EXPECT_FALSE(brotli_decode(stream).ok());
}

}  // namespace
}  // namespace pellory::assets
