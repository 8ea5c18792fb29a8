/*
 * Checks `MediaShelf` without a socket: `put` or `put_open` shelves a file and returns an address
 * path, and `answer` turns a request for that path into a status, headers and, on success, an open
 * file with an offset and a length. `get` builds the request and `bytes_of` reads the body that
 * the answer describes. Each test has its own fixture and shelf, so counts and evictions do not
 * carry over.
 */
#include "shell/plugins/media_shelf.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "scope_fixture.hpp"

namespace pellory::shell::plugins {
namespace {

using testing::ScopeFixture;

// Stands both for the server's own authority and for the default `Host` of a request, so a test
// gets past the host check unless it passes another host. Nothing listens on it here.
constexpr std::string_view kAuthority = "127.0.0.1:41234";

std::string header(const MediaAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

// The parameters are ordered by how often tests set them, not as in `MediaRequest`, which takes
// method, path, host, range. Host and range have the same type, so swapping them would still
// compile. A host of `nullopt` means a request without one.
MediaAnswer get(const MediaShelf& shelf, std::string_view path,
                std::optional<std::string_view> range = std::nullopt,
                std::optional<std::string_view> host = kAuthority,
                std::string_view method = "GET") {
  return shelf.answer(MediaRequest{method, path, host, range}, kAuthority);
}

// Needs an answer that has a file, and allocates its full length, so use it on small answers. A
// failed or short read shrinks the string, so a comparison fails instead of matching padding
// zeros.
std::string bytes_of(const MediaAnswer& answer) {
  std::string bytes(answer.length, '\0');
  const long got = read_piece(answer.file->fd.get(), answer.offset, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

TEST(MediaShelf, AnswersAShelvedFileWholeAndByRange) {
  ScopeFixture fixture;
  MediaShelf shelf;
  auto path = shelf.put(fixture.scope, fixture.at("data/a.txt"));
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(path.value().size(), 1 + 2 * kMediaTokenBytes);

  const MediaAnswer whole = get(shelf, path.value());
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(bytes_of(whole), "inside");
  EXPECT_EQ(header(whole, "Content-Length"), "6");
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");

  // "inside" has 6 bytes, so `bytes=2-` covers offsets 2 to 5, both included: four bytes, "side".
  // A start of 9 lies past the end and gives 416.
  const MediaAnswer part = get(shelf, path.value(), "bytes=2-");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(bytes_of(part), "side");
  EXPECT_EQ(header(part, "Content-Range"), "bytes 2-5/6");

  EXPECT_EQ(get(shelf, path.value(), "bytes=9-").status, 416);
}

TEST(MediaShelf, AnswersEveryRangeToTheEndItNames) {
  // The media engine takes an answer's length for the rest of the file: a range of a large
  // recording is answered whole, however long, never cut short.
  ScopeFixture fixture;
  // At 3221225477 bytes the size does not fit a signed 32-bit integer, so an offset or length
  // narrowed on the way would show up. The test compares only numbers and never reads the body.
  constexpr std::uint64_t kSize = 3ull * 1024 * 1024 * 1024 + 5;  // sparse: reads as zeros
  testing::write_file(fixture.data() / "long.mp4", "");
  std::filesystem::resize_file(fixture.data() / "long.mp4", kSize);
  MediaShelf shelf;
  const std::string path = shelf.put(fixture.scope, fixture.at("data/long.mp4")).value();
  struct Case {
    const char* range;
    std::uint64_t first;
    std::uint64_t last;
  };
  // The expected ends are inclusive, hence the `+ 1` in each length. `bytes=-10` asks for the last
  // ten bytes: 3221225467 to 3221225476.
  for (const Case& c : {Case{"bytes=0-", 0, kSize - 1}, Case{"bytes=1000-", 1000, kSize - 1},
                        Case{"bytes=2000000000-2999999999", 2000000000, 2999999999},
                        Case{"bytes=-10", kSize - 10, kSize - 1}}) {
    const MediaAnswer answer = get(shelf, path, c.range);
    EXPECT_EQ(answer.status, 206) << c.range;
    EXPECT_EQ(answer.offset, c.first) << c.range;
    EXPECT_EQ(answer.length, c.last - c.first + 1) << c.range;
    EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.last - c.first + 1)) << c.range;
    EXPECT_EQ(header(answer, "Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                   std::to_string(c.last) + "/" +
                                                   std::to_string(kSize))
        << c.range;
  }
}

// An address matches only in full: one character more or less is a 404, as is the real path of a
// file, even the shelved one. Host and port must both agree with the server's, and a missing host
// is refused too. No refusal may carry an open file.
TEST(MediaShelf, ReadsNothingButTheShelvedFilesForTheRightHostAndMethod) {
  ScopeFixture fixture;
  MediaShelf shelf;
  const std::string path = shelf.put(fixture.scope, fixture.at("data/a.txt")).value();
  const std::pair<MediaAnswer, int> cases[] = {
      {get(shelf, "/"), 404},
      {get(shelf, fixture.at("data/a.txt")), 404},
      {get(shelf, fixture.at("outside/secret.txt")), 404},
      {get(shelf, path + "/"), 404},
      {get(shelf, path.substr(0, path.size() - 1)), 404},
      {get(shelf, path, std::nullopt, "evil.example:41234"), 403},
      {get(shelf, path, std::nullopt, "127.0.0.1:41235"), 403},
      {get(shelf, path, std::nullopt, std::nullopt), 403},
      {get(shelf, path, std::nullopt, kAuthority, "HEAD"), 405},
      {get(shelf, path, std::nullopt, kAuthority, "POST"), 405},
  };
  for (const auto& [answer, status] : cases) {
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.file, nullptr);
  }
  // Taking a file off the shelf ends its address, which until then was the valid one used in the
  // cases above.
  shelf.take(path);
  EXPECT_EQ(get(shelf, path).status, 404);
}

TEST(MediaShelf, ShelvesOnlyRegularFilesInsideTheScope) {
  ScopeFixture fixture;
  MediaShelf shelf;
  // The last entry begins inside `data` but climbs out to the same file as the first, so the
  // spelling of a path does not decide. The size check afterwards shows that a refused `put`
  // leaves no entry behind.
  for (const char* refused : {"outside/secret.txt", "data/link-out", "data/sub", "data/none",
                              "data/../outside/secret.txt"}) {
    EXPECT_FALSE(shelf.put(fixture.scope, fixture.at(refused))) << refused;
  }
  EXPECT_EQ(shelf.size(), 0u);
}

TEST(MediaShelf, ShelvesARegularFileTheHostOpenedTypedByItsName) {
  ScopeFixture fixture;
  MediaShelf shelf;
  // Outside the pages' scope: the host opened it, confined by rules of its own.
  const auto open = [&fixture](const char* relative, int flags) {
    return UniqueFd(::open(fixture.at(relative).c_str(), flags | O_CLOEXEC));
  };
  // The type comes from the name passed in, not from the file: `secret.txt` shelved as `talk.mp3`
  // is answered as audio/mpeg. The scope is not consulted, so whoever calls `put_open` must have
  // confined the file already.
  auto path = shelf.put_open(open("outside/secret.txt", O_RDONLY), "Files/talk.mp3");
  ASSERT_TRUE(path) << path.error().message;
  const MediaAnswer whole = get(shelf, path.value());
  EXPECT_EQ(bytes_of(whole), "classified");
  EXPECT_EQ(header(whole, "Content-Type"), "audio/mpeg");
  // A directory opens without error, so the shelf itself has to refuse it, whatever its name ends
  // in. The size stays at the one file shelved before.
  EXPECT_FALSE(shelf.put_open(open("data/sub", O_RDONLY | O_DIRECTORY), "Files/sub.mp3"));
  EXPECT_EQ(shelf.size(), 1u);
}

TEST(MediaShelf, GivesEveryPutItsOwnAddressAndLetsTheOldestGo) {
  ScopeFixture fixture;
  MediaShelf shelf;
  std::vector<std::string> paths;
  // One `put` more than the shelf holds, all of the same file. Every address must differ, so
  // repeated files do not share an entry, and the extra one pushes out the first: its address
  // gives 404 while the newest still answers.
  for (std::size_t i = 0; i < kMaxShelvedMedia + 1; ++i) {
    paths.push_back(shelf.put(fixture.scope, fixture.at("data/a.txt")).value());
  }
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
  EXPECT_EQ(shelf.size(), kMaxShelvedMedia);
  EXPECT_EQ(get(shelf, paths.front()).status, 404);
  EXPECT_EQ(get(shelf, paths.back()).status, 200);
}

}  // namespace
}  // namespace pellory::shell::plugins
