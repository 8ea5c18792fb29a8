#include "shell/offered_files.hpp"

#include <gtest/gtest.h>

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

TEST(OfferedFiles, OnlyRegularFilesAreKeptByWindowNewestFirstAndWithinTheBound) {
  testing::TempFolder dir;
  testing::write_file(dir / "a.pdf", "12345");
  testing::write_file(dir / "b.mp3", "123");
  fs::create_directories(dir / "folder.mp4");
  OfferedFiles offered;
  offered.offer("main", {dir / "a.pdf", dir / "folder.mp4", dir / "missing.mp4", dir / "b.mp3"});
  offered.offer("card-1", {dir / "a.pdf"});

  const auto main = offered.of("main");
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].name, "b.mp3");
  EXPECT_EQ(main[0].size, 3u);
  EXPECT_EQ(main[1].name, "a.pdf");
  EXPECT_EQ(main[1].path, dir / "a.pdf");
  EXPECT_EQ(to_json(main), nlohmann::json::parse(R"([{"id":2,"name":"b.mp3","size":3},
                                                      {"id":1,"name":"a.pdf","size":5}])"));
  // An id names a file for its own window only.
  const std::uint64_t card_id = offered.of("card-1").front().id;
  EXPECT_FALSE(offered.find("main", card_id));
  EXPECT_TRUE(offered.find("card-1", card_id));

  for (std::size_t i = 0; i < kMaxOfferedFiles; ++i)
    offered.offer("main", {dir / "b.mp3"});
  EXPECT_FALSE(offered.find("main", main[1].id)) << "the oldest are forgotten";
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
  // A taken file can still be copied by its id.
  EXPECT_TRUE(offered.find("main", offered.of("main").front().id));
}

}  // namespace
}  // namespace pellory::shell
