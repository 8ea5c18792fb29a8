#include "shell/plugins/asset_protocol.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "scope_fixture.hpp"

namespace pellory::shell::plugins {
namespace {

using testing::ScopeFixture;

constexpr std::string_view kPage = "pellory://localhost";

// Names are compared with their case. The "(none)" result makes a missing header fail as a
// readable mismatch.
std::string header(const AssetAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

// The answer's bytes, read from its file in pieces as the scheme's stream reads them.
std::string body_text(const AssetAnswer& answer) {
  // A negative descriptor means there is no file to stream, so the text comes from the in-memory
  // body; otherwise that body must be empty.
  if (answer.stream.get() < 0) return std::string(answer.body.begin(), answer.body.end());
  EXPECT_TRUE(answer.body.empty());
  std::string bytes;
  char piece[4];
  for (std::uint64_t at = answer.stream_offset; bytes.size() < answer.stream_length;) {
    // Capping the request at what is left keeps bytes past the range out of the text. For the six
    // bytes of "inside" the reads ask for 4, then 2.
    const auto want = std::min<std::uint64_t>(sizeof piece, answer.stream_length - bytes.size());
    const long got = read_piece(answer.stream.get(), at, piece, want);
    // An early end or a failed read leaves the text short, so the caller's comparison fails
    // instead of the loop running forever.
    if (got <= 0) break;
    bytes.append(piece, static_cast<size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

// The path is appended without percent-encoding, so names used here must hold no "?" or "#", which
// would cut the path off.
std::string url_for(const ScopeFixture& fixture, const std::string& relative) {
  return std::string(kAssetOrigin) + fixture.at(relative);
}

TEST(AssetPath, DecodesTheAddressBytewise) {
  // Escapes become raw bytes, even ones that are not valid UTF-8 such as %FF, and a "%" without
  // two hex digits stays as it is. An encoded slash right after the leading one does not double
  // it.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"asset://localhost/home/a%20b.mp4", "/home/a b.mp4"},
      {"asset://localhost/%2Fhome%2Fa.png", "/home/a.png"},
      {"asset://localhost/home/a.png?v=3#t=1", "/home/a.png"},
      {"asset://localhost/caf%C3%A9/%FF.bin", "/caf\xC3\xA9/\xFF.bin"},
      {"asset://localhost/100%/x", "/100%/x"},
      {"asset://localhost", "/"},
      {"asset://localhost.example/home", std::nullopt},
      {"asset://other/home", std::nullopt},
      {"pellory://localhost/index.html", std::nullopt},
  };
  for (const auto& [uri, path] : cases)
    EXPECT_EQ(asset_path(uri), path) << uri;
}

TEST(AssetProtocol, StreamsAWholeFileWithExplicitHeaders) {
  ScopeFixture fixture;
  auto answer = answer_asset(fixture.scope, url_for(fixture, "data/a.txt"), std::nullopt, kPage);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header(answer, "Content-Type"), "text/plain");
  EXPECT_EQ(header(answer, "Content-Length"), "6");
  EXPECT_EQ(header(answer, "Accept-Ranges"), "bytes");
  EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), kPage);
  // Without this check body_text would fall back to the in-memory body, and an unstreamed answer
  // could still pass.
  ASSERT_GE(answer.stream.get(), 0);
  EXPECT_EQ(answer.stream_length, 6u);
  EXPECT_EQ(body_text(answer), "inside");
}

TEST(AssetProtocol, AnswersRangesAndRefusesThoseBeyondTheFile) {
  ScopeFixture fixture;
  const auto url = url_for(fixture, "data/a.txt");
  // Both ends are inclusive: offsets 2 to 3 of "inside" are "si", so the length is 3 - 2 + 1 = 2.
  auto part = answer_asset(fixture.scope, url, "bytes=2-3", kPage);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(body_text(part), "si");
  EXPECT_EQ(header(part, "Content-Range"), "bytes 2-3/6");
  EXPECT_EQ(header(part, "Content-Length"), "2");

  // The last byte is at offset 5, so a start equal to the size is already beyond the file. The
  // refusal still tells the size, after a star in place of the range.
  auto beyond = answer_asset(fixture.scope, url, "bytes=6-", kPage);
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(header(beyond, "Content-Range"), "bytes */6");
}

TEST(AssetProtocol, StreamsTheWholePartARangeAsks) {
  // A reader takes a ranged answer's length for the rest of the file: however long the part,
  // it is answered whole, streamed from the file rather than read into memory.
  ScopeFixture fixture;
  const auto path = fixture.data() / "big.mp4";
  // The size is 3221226472 bytes, above the signed 32-bit limit of 2147483647, so a length or
  // offset narrowed to that type would show up here.
  constexpr std::uint64_t kSize = 3ull * 1024 * 1024 * 1024 + 1000;
  testing::write_file(path, "");
  std::filesystem::resize_file(path, kSize);  // sparse, reads as zeros
  const std::string url = url_for(fixture, "data/big.mp4");
  auto open_ended = answer_asset(fixture.scope, url, "bytes=1000-", kPage);
  EXPECT_EQ(open_ended.status, 206);
  EXPECT_TRUE(open_ended.body.empty());
  EXPECT_EQ(open_ended.stream_offset, 1000u);
  EXPECT_EQ(open_ended.stream_length, kSize - 1000);
  EXPECT_EQ(header(open_ended, "Content-Type"), "video/mp4");
  EXPECT_EQ(header(open_ended, "Content-Range"),
            "bytes 1000-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize));
  auto closed = answer_asset(fixture.scope, url, "bytes=0-99999999", kPage);
  EXPECT_EQ(closed.stream_length, 100000000u);
  EXPECT_EQ(header(closed, "Content-Length"), "100000000");
}

TEST(AssetProtocol, AnswersOnlyOurOwnPages) {
  const std::string page(kPage);
  // The page must be present and on our origin. Origin and referer may be absent, but a present
  // one has to belong to our origin as well, so one foreign value refuses the request even when
  // the page is ours.
  const struct {
    AssetRequester requester;
    bool allowed;
  } cases[] = {
      {{page + "/index.html", std::nullopt, std::nullopt}, true},  // an image of our page
      {{page + "/index.html", page, page + "/index.html"}, true},  // fetch() of our page
      {{page + "/card.html?id=1", std::nullopt, page + "/card.html"}, true},
      {{std::nullopt, std::nullopt, std::nullopt}, false},  // no view of ours
      {{"https://example.com/", std::nullopt, std::nullopt}, false},
      {{page + ".example.com/", std::nullopt, std::nullopt}, false},
      {{page + "/index.html", "null", "about:srcdoc"}, false},  // an opaque frame's fetch
      {{page + "/index.html", "https://example.com", std::nullopt}, false},
      {{page + "/index.html", std::nullopt, "https://example.com/embed"}, false},
      {{page + "/index.html", std::nullopt, "about:srcdoc"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requester_allowed(c.requester, kPage), c.allowed)
        << c.requester.page.value_or("-") << " " << c.requester.origin.value_or("-") << " "
        << c.requester.referer.value_or("-");
  }
  EXPECT_EQ(refused_answer(kPage).status, 403);
}

TEST(AssetProtocol, RefusesWhatIsNotAGrantedFile) {
  ScopeFixture fixture;
  // A path that resolves outside the scope gets 403, including through links and through
  // data-sibling, which merely shares the text "data". Parent components or a foreign host make
  // the address itself bad, giving 400. Inside the scope, a missing file and a folder both get
  // 404.
  const struct {
    std::string uri;
    int status;
  } cases[] = {
      {url_for(fixture, "outside/secret.txt"), 403},
      {url_for(fixture, "data/link-out"), 403},
      {url_for(fixture, "data/dir-out/secret.txt"), 403},
      {url_for(fixture, "data-sibling/x.txt"), 403},
      {std::string(kAssetOrigin) + fixture.at("data") + "/sub/%2E%2E/../outside/secret.txt", 400},
      {url_for(fixture, "data/missing.png"), 404},
      {url_for(fixture, "data/sub"), 404},
      {"asset://elsewhere/etc/passwd", 400},
  };
  for (const auto& c : cases) {
    auto answer = answer_asset(fixture.scope, c.uri, std::nullopt, kPage);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_LT(answer.stream.get(), 0) << c.uri;
    // A refusal has no stream, so this searches its in-memory body for the word.
    EXPECT_EQ(body_text(answer).find("classified"), std::string::npos) << c.uri;
  }
  ReadScope empty;
  // A scope with no grants refuses the same file that the fixture's scope serves with 200.
  EXPECT_EQ(answer_asset(empty, url_for(fixture, "data/a.txt"), std::nullopt, kPage).status, 403);
}

TEST(AssetProtocol, ServesDotfilesInsideTheScope) {
  ScopeFixture fixture;
  // "bytes=0-" covers the whole file, yet the answer is 206 rather than 200 because a range was
  // asked for.
  auto answer =
      answer_asset(fixture.scope, url_for(fixture, "data/.hidden/x.txt"), "bytes=0-", kPage);
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(body_text(answer), "dotted folder");
}

TEST(LocalContentType, ByEndingThenByBytes) {
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const std::uint8_t plain[] = {'h', 'i'};
  // A known ending wins over the bytes and ignores case, so movie.MP4 is a video although it holds
  // "hi". Without an ending the first bytes decide, and the dot in the folder a.d does not count
  // as one.
  const struct {
    const char* path;
    std::span<const std::uint8_t> head;
    std::string_view type;
  } cases[] = {
      {"/a/movie.MP4", plain, "video/mp4"}, {"/a/song.m4a", plain, "audio/mp4"},
      {"/a/page.html", plain, "text/html"}, {"/a/book.epub", plain, "application/epub+zip"},
      {"/a/cover", png, "image/png"},       {"/a.d/noending", plain, "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_content_type(c.path, c.head), c.type) << c.path;
}

}  // namespace
}  // namespace pellory::shell::plugins
