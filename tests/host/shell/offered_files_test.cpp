#include "shell/offered_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_folder.hpp"

namespace pellory::shell {
namespace {

namespace fs = std::filesystem;

TEST(OfferedFiles, ADropsUriListGivesItsLocalFilesOnly) {
  const std::string list =
      "# dragged from the file manager\r\n"
      "file:///home/ana/Talks/caf%C3%A9%20talk.mp4\r\n"
      "file://localhost/srv/a.pdf\r\n"
      "FILE:///x/upper.mp3?query#part\n"
      "file://other-host/etc/passwd\r\n"
      "https://example.org/page\r\n"
      "file:relative.txt\r\n"
      "file:///with%00nul\r\n"
      "\r\n"
      "  file:///spaced.epub  ";
  EXPECT_EQ(paths_from_uri_list(list),
            (std::vector<fs::path>{"/home/ana/Talks/caf\xC3\xA9 talk.mp4", "/srv/a.pdf",
                                   "/x/upper.mp3", "/spaced.epub"}));
}

TEST(OfferedFiles, RegularFilesAndFoldersAreKeptByWindowNewestFirstAndWithinTheBound) {
  testing::TempFolder dir;
  testing::write_file(dir / "a.pdf", "12345");
  testing::write_file(dir / "b.mp3", "123");
  fs::create_directories(dir / "folder.mp4");
  OfferedFiles offered;
  // A file manager may give a folder's address with a slash at its end.
  const fs::path folder = (dir / "folder.mp4").string() + "/";
  offered.offer("main", {dir / "a.pdf", folder, dir / "missing.mp4", dir / "b.mp3"});
  offered.offer("card-1", {dir / "a.pdf"});

  const auto main = offered.of("main");
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0].name, "b.mp3");
  EXPECT_EQ(main[0].size, 3u);
  EXPECT_EQ(main[2].name, "a.pdf");
  EXPECT_EQ(main[2].path, fs::canonical(dir / "a.pdf"));
  // A folder is named to the page, which tells the user it was left out.
  EXPECT_EQ(to_json(main), nlohmann::json::parse(R"([{"id":3,"name":"b.mp3","size":3},
                                                      {"id":2,"name":"folder.mp4","size":0,"folder":true},
                                                      {"id":1,"name":"a.pdf","size":5}])"));
  EXPECT_EQ(offered.claim("main", main[1].id).refusal, kFolderText) << "a folder is never copied";
  // An id names a file for its own window only.
  const std::uint64_t card_id = offered.of("card-1").front().id;
  EXPECT_EQ(offered.claim("main", card_id).refusal, kNotOfferedText);
  EXPECT_TRUE(offered.claim("card-1", card_id).file);

  for (std::size_t i = 0; i < kMaxOfferedFiles; ++i)
    offered.offer("main", {dir / "b.mp3"});
  EXPECT_EQ(offered.claim("main", main[2].id).refusal, kNotOfferedText)
      << "the oldest are forgotten";
  EXPECT_EQ(offered.of("main").size() + offered.of("card-1").size(), kMaxOfferedFiles);
  offered.forget("main");
  EXPECT_TRUE(offered.of("main").empty());
}

// A drop's page asks once for what the drop brought: the newest offer, while it is fresh.
TEST(OfferedFiles, TheNewestFreshOfferIsTakenOnce) {
  testing::TempFolder dir;
  for (const char* name : {"a.pdf", "b.mp3", "c.epub", "d.mp4"})
    testing::write_file(dir / name, name);
  const auto names = [](const std::vector<OfferedFile>& files) {
    std::vector<std::string> found;
    for (const auto& file : files)
      found.push_back(file.name);
    return found;
  };
  using Names = std::vector<std::string>;
  OfferedFiles offered;
  const OfferClock::time_point start{};
  offered.offer("main", {dir / "a.pdf"}, start);
  offered.offer("main", {dir / "b.mp3", dir / "c.epub"}, start);
  offered.offer("card-1", {dir / "d.mp4"}, start);
  // The drop on the title bar that no page heard of is passed over; the last one is taken.
  EXPECT_EQ(names(offered.take("main", start)), (Names{"b.mp3", "c.epub"}));
  EXPECT_EQ(names(offered.take("main", start)), Names{}) << "taken once";
  EXPECT_EQ(names(offered.take("card-1", start)), Names{"d.mp4"}) << "windows apart";

  offered.offer("main", {dir / "d.mp4"}, start);
  EXPECT_EQ(names(offered.take("main", start + kOfferFreshness + std::chrono::seconds(1))), Names{})
      << "a stale offer is not what a drop brought";
  EXPECT_EQ(names(offered.take("main", start)), Names{}) << "nor later";
}

// Each offered file is copied once, and only while its offer is fresh; a copy under way keeps
// it fresh for the drop's other files, which a page may ask for one after another.
TEST(OfferedFiles, AFileIsClaimedForOneCopyWhileItsOfferIsFresh) {
  testing::TempFolder dir;
  for (const char* name : {"a.pdf", "b.mp3", "c.epub", "d.mp4"})
    testing::write_file(dir / name, name);
  OfferedFiles offered;
  const OfferClock::time_point start{};
  const auto later = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  const int fresh_for = static_cast<int>(kOfferFreshness.count());
  offered.offer("main", {dir / "a.pdf", dir / "b.mp3", dir / "c.epub"}, start);
  offered.offer("main", {dir / "d.mp4"}, start);
  const auto files = offered.of("main");  // newest first
  const std::uint64_t a = files[3].id, b = files[2].id, c = files[1].id, d = files[0].id;

  const auto first = offered.claim("main", a, later(1));
  ASSERT_TRUE(first.file);
  EXPECT_EQ(first.file->path, dir / "a.pdf");
  EXPECT_EQ(offered.claim("main", a, later(1)).refusal, kCopiedOnceText) << "a second copy";
  EXPECT_EQ(offered.claim("main", d, later(fresh_for + 1)).refusal, kStaleOfferText);
  // Long past the drop, but its first copy is still running: the next file may follow it.
  EXPECT_TRUE(offered.claim("main", b, later(3 * fresh_for)).file);
  offered.copied(first.file->offer, later(3 * fresh_for));
  offered.copied(first.file->offer, later(3 * fresh_for));
  EXPECT_TRUE(offered.claim("main", c, later(4 * fresh_for)).file) << "fresh from the last copy";
  EXPECT_EQ(offered.claim("main", c, later(4 * fresh_for)).refusal, kCopiedOnceText);
}

// A copy that failed copied nothing: the page may try it again later, also once the offer is
// stale; a copy that landed stays the only one.
TEST(OfferedFiles, AFileWhoseCopyFailedMayBeCopiedAgainLater) {
  testing::TempFolder dir;
  testing::write_file(dir / "a.pdf", "a");
  testing::write_file(dir / "b.pdf", "b");
  OfferedFiles offered;
  const OfferClock::time_point start{};
  const auto later = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  const int fresh_for = static_cast<int>(kOfferFreshness.count());
  offered.offer("main", {dir / "a.pdf", dir / "b.pdf"}, start);
  const auto files = offered.of("main");
  const std::uint64_t a = files[1].id, b = files[0].id;

  ASSERT_TRUE(offered.claim("main", a, later(1)).file);
  offered.copy_failed(a);
  offered.copied(files[1].offer, later(1));
  const auto again = offered.claim("main", a, later(10 * fresh_for));
  ASSERT_TRUE(again.file);
  EXPECT_EQ(again.file->path, dir / "a.pdf");
  offered.copied(again.file->offer, later(10 * fresh_for));
  EXPECT_EQ(offered.claim("main", a, later(10 * fresh_for)).refusal, kCopiedOnceText);
  EXPECT_EQ(offered.claim("main", b, later(20 * fresh_for)).refusal, kStaleOfferText)
      << "a file whose copy never failed is not made claimable by another's";
}

// The page of a window that closes takes every drop it had not heard of yet, where it was let
// go; a drop its page took is not taken again, and a stale one never.
TEST(OfferedFiles, AClosingPageTakesTheDropsItHadNotTaken) {
  testing::TempFolder dir;
  for (const char* name : {"a.pdf", "b.mp3", "c.epub", "d.mp4", "e.md"})
    testing::write_file(dir / name, name);
  OfferedFiles offered;
  const OfferClock::time_point start{};
  offered.offer("main", {dir / "a.pdf"}, start, DropPoint{1, 2});
  offered.offer("main", {dir / "b.mp3"}, start + kOfferFreshness / 2, DropPoint{3, 4});
  offered.offer("card-1", {dir / "c.epub"}, start + kOfferFreshness / 2, DropPoint{5, 6});
  const auto now = start + kOfferFreshness;
  EXPECT_EQ(to_json(offered.take("main", now)).size(), 1u) << "the page heard of the last drop";
  offered.offer("main", {dir / "d.mp4", dir / "e.md"}, now, DropPoint{7, 8});
  offered.offer("main", {dir / "e.md"}, now);  // chosen in the file dialog: its page's to land

  offered.drag_over("main", true);  // the next drop, on its way
  EXPECT_EQ(to_json(offered.take_pending("main", now + std::chrono::seconds(1)),
                    offered.drag_over("main")),
            nlohmann::json::parse(R"({"offers": [
              {"at": {"x": 7, "y": 8}, "files": [{"id": 4, "name": "d.mp4", "size": 5},
                                                 {"id": 5, "name": "e.md", "size": 4}]}],
              "dragOver": true})"));
  EXPECT_EQ(to_json(offered.take("main", now)).size(), 1u) << "the choice, for its page";
  offered.drag_over("main", false);
  EXPECT_FALSE(offered.drag_over("main"));
  EXPECT_FALSE(offered.drag_over("card-1"));
  EXPECT_TRUE(offered.take_pending("main", now).empty()) << "taken once";
  EXPECT_TRUE(offered.take("main", now).empty());
  EXPECT_TRUE(offered.take_pending("card-1", now + kOfferFreshness).empty()) << "stale";
}

// An offer is of the file the user let go: a link is resolved to its file then, and the file
// is known by its identity, so that a copy can tell it from one put in its place.
TEST(OfferedFiles, AnOfferKnowsTheFileItSaw) {
  testing::TempFolder dir;
  testing::write_file(dir / "real/talk.mp4", "a talk");
  fs::create_symlink(dir / "real/talk.mp4", dir / "link.mp4");
  OfferedFiles offered;
  offered.offer("main", {dir / "link.mp4"});
  const OfferedFile file = offered.of("main").at(0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "real/talk.mp4").c_str(), &info), 0);
  EXPECT_EQ(file.name, "link.mp4");
  EXPECT_EQ(file.path, fs::canonical(dir / "real/talk.mp4"));
  EXPECT_EQ(file.device, static_cast<std::uint64_t>(info.st_dev));
  EXPECT_EQ(file.inode, static_cast<std::uint64_t>(info.st_ino));
}

}  // namespace
}  // namespace pellory::shell
