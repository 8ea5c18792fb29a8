#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <random>
#include <vector>

#include "lib/file_write.hpp"
#include "lib/percent_decode.hpp"
#include "platform/linux/beneath.hpp"
#include "storage/data_writes.hpp"
#include "storage/target.hpp"
#include "support.hpp"

namespace pellory::storage {
namespace {

using testing::present;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

constexpr const char* kOnlyMain = "only the main window writes to the data folder";

// The user's file that the import command copies in the table below; it lies outside the data
// folder, as a dropped file does.
fs::path g_offered;

// A file the data folder holds (an attachment), which copy_data_file copies in the table below.
std::string g_attached;

// The file at `path` as its offer sees it now: a missing one is no file at all.
OfferedSource seen(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {path};
  return {path, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// dir/root is the data folder; dir/outside lies beside it.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(dir / "outside");
    state.place(root());
    g_offered = dir / "offered/talk.mp4";
    write_file(g_offered, "a recording");
    g_attached = at("canvases/c/Attachments/Host/talk.mp4");
  }
  fs::path root() const { return dir / "root"; }
  std::string at(const std::string& relative) const { return (root() / relative).native(); }

  TempFolder dir;
  data_folder::DataFolder state;
};

// One writing command called with a window and a path (and some content where it takes one).
using Command =
    std::function<Result<void>(const data_folder::DataFolder&, std::string_view, std::string_view)>;

const std::pair<const char*, Command> kCommands[] = {
    {"write_data_text", [](auto& s, auto w, auto p) { return write_data_text(s, w, p, "text"); }},
    {"append_data_text", [](auto& s, auto w, auto p) { return append_data_text(s, w, p, "text"); }},
    {"write_data_bytes",
     [](auto& s, auto w, auto p) {
       std::string header;
       for (char c : p)
         header += c == '\0' ? std::string("%00") : std::string(1, c);
       return write_data_bytes(s, w, BytesRequest{"bytes", header});
     }},
    {"write_data_piece",
     [](auto& s, auto w, auto p) {
       std::string header;
       for (char c : p)
         header += c == '\0' ? std::string("%00") : std::string(1, c);
       PieceWrites pieces;
       return pieces.write(s, w, PieceRequest{"bytes", header, "0", "1", "w"});
     }},
    {"remove_data_file", [](auto& s, auto w, auto p) { return remove_data_file(s, w, p); }},
    {"move_data_path",
     [](auto& s, auto w, auto p) {
       const std::string moving = g_attached + ".moving";
       if (!present(moving)) write_file(moving, "moved");
       (void)remove_data_path(s, "main", p);
       return move_data_path(s, w, moving, p);
     }},
    {"remove_data_path", [](auto& s, auto w, auto p) { return remove_data_path(s, w, p); }},
    // After the removal above, so that each accepted path is free for the copy.
    {"import_file",
     [](auto& s, auto w, auto p) { return import_file(s, w, seen(g_offered), p, {}); }},
    {"copy_data_file",
     [](auto& s, auto w, auto p) {
       if (!present(g_attached)) write_file(g_attached, "an attached recording");
       (void)remove_data_path(s, "main", p);  // the import's copy above: the path is free again
       return copy_data_file(s, w, g_attached, p, {});
     }},
};

TEST_F(DataFolderTest, EveryWritingCommandKeepsThePathRules) {
  fs::create_directory_symlink(dir / "outside", root() / "out");
  fs::create_symlink(dir / "outside/planted", root() / "dangling");
  fs::create_directories(dir / "rootling");
  const std::string nul = at("a") + std::string(1, '\0') + "b";
  struct Case {
    const char* window;
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {"card-1", at("x.json"), kOnlyMain},
      {"pad-focus", "relative", kOnlyMain},  // the window check comes first
      {"main", "canvases/x.json", "not a path in the data folder: canvases/x.json"},
      {"main", "", "not a path in the data folder: "},
      {"main", at("sub/../x.json"), "not a path in the data folder: " + at("sub/../x.json")},
      // Refused whole, the NUL shown: a system call would have cut the path short at it.
      {"main", nul, "the path holds a NUL byte: " + at("a") + "\\0b"},
      {"main", root().native(), "not in the data folder: " + root().native()},
      {"main", at(""), "not in the data folder: " + at("")},
      {"main", (dir / "outside/x").native(),
       "not in the data folder: " + (dir / "outside/x").native()},
      {"main", (dir / "rootling/x").native(),
       "not in the data folder: " + (dir / "rootling/x").native()},
      {"main", at("out/x.json"), "not in the data folder: " + at("out/x.json")},
      {"main", at("dangling"), "not in the data folder: " + at("dangling")},
      {"main", at("new/deeper/x.json"), ""},
      {"main", at("./dot/x.json"), ""},
  };
  for (const auto& [name, command] : kCommands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " from " + c.window + " on " + c.path);
      auto result = command(state, c.window, c.path);
      EXPECT_EQ(result ? std::string() : error_text(result), c.error);
    }
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));  // nothing escaped, not even through the link
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

// Random bytes, so that a copy that mixed up its pieces would not match.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generator());
  return bytes;
}

// More than two pieces, the last one short.
const std::size_t kSeveralPieces = 2 * platform::kCopyPieceBytes + 4096;

TEST_F(DataFolderTest, AnOfferedFileIsCopiedWholeWithItsProgressAndNeverOverAnother) {
  const std::string bytes = random_bytes(kSeveralPieces);
  write_file(g_offered, bytes);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  const platform::CopyWatch watch{.progress = [&steps](std::uint64_t copied, std::uint64_t total) {
    steps.emplace_back(copied, total);
  }};
  const std::string target = at("canvases/c/Files/talk.mp4");
  ASSERT_TRUE(import_file(state, "main", seen(g_offered), target, watch));
  EXPECT_EQ(read_file(target), bytes);
  ASSERT_EQ(steps.size(), 3u);
  using Step = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(steps.front(), Step(platform::kCopyPieceBytes, kSeveralPieces));
  EXPECT_EQ(steps.back(), Step(kSeveralPieces, kSeveralPieces));

  // The page asked for a free name; a file that took it meanwhile stays as it is.
  write_file(g_offered, "another recording");
  auto again = import_file(state, "main", seen(g_offered), target, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(error_text(again), "The file could not be copied: File exists");
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(names_in(root() / "canvases/c/Files"), std::vector<std::string>{"talk.mp4"});

  // A file removed from its folder while it is copied is still read whole: the copy holds it.
  write_file(g_offered, bytes);
  bool removed = false;
  const platform::CopyWatch removing{.progress = [&removed](std::uint64_t, std::uint64_t) {
    if (!removed) removed = fs::remove(g_offered);
  }};
  const std::string second = at("canvases/c/Files/talk 2.mp4");
  ASSERT_TRUE(import_file(state, "main", seen(g_offered), second, removing));
  EXPECT_TRUE(removed);
  EXPECT_EQ(read_file(second), bytes);
}

TEST_F(DataFolderTest, AFailedOrCutShortCopyLeavesNoFileBehind) {
  const std::string bytes = random_bytes(kSeveralPieces);
  std::atomic<bool> cut{false};
  struct Case {
    const char* what;
    std::function<void()> before;  // readies the offered file
    // Runs after the first piece, while the copy is under way.
    std::function<void()> midway;
    std::string error;
  } cases[] = {
      {"a folder offered as a file", [&] { fs::create_directories(dir / "offered/folder.mp4"); },
       nullptr, "Only files can be added, and this is not one"},
      {"a file removed before the copy", [&] { fs::remove(dir / "offered/gone.mp4"); }, nullptr,
       "The file could not be read: No such file or directory"},
      {"a file shortened during the copy", nullptr,
       [&] { fs::resize_file(dir / "offered/shortened.mp4", 100); },
       "The file was shortened while it was copied"},
      {"the application ending during the copy", nullptr, [&] { cut = true; },
       "The copy was cut short because Pellory was closing"},
  };
  const char* names[] = {"folder.mp4", "gone.mp4", "shortened.mp4", "ended.mp4"};
  const fs::path files = root() / "canvases/c/Files";
  fs::create_directories(files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    cut = false;
    const fs::path source = dir / "offered" / names[i];
    write_file(source, bytes);
    if (c.before) {
      fs::remove(source);
      c.before();
    }
    bool first = true;
    const platform::CopyWatch watch{
        .progress =
            [&](std::uint64_t, std::uint64_t) {
              if (first && c.midway) c.midway();
              first = false;
            },
        .cut_short = &cut,
    };
    auto result = import_file(state, "main", seen(source), (files / names[i]).native(), watch);
    ASSERT_FALSE(result);
    EXPECT_EQ(error_text(result), c.error);
    EXPECT_TRUE(fs::is_empty(files)) << "nothing half-copied, no temporary file";
  }
}

// Only the file the user offered is copied: whatever is put in its place afterwards, a link
// above all, is refused without being read, while the file itself written again is still it.
TEST_F(DataFolderTest, AFileReplacedAfterItWasOfferedIsNotCopied) {
  const fs::path secret = dir / "outside/secret.txt";
  write_file(secret, "not the user's to copy");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool copied;
  } cases[] = {
      {"a link to another file swapped in",
       [&](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink(secret, file);
       },
       false},
      {"another file renamed over it",
       [&](const fs::path& file) {
         write_file(dir / "outside/other.txt", "another file");
         fs::rename(dir / "outside/other.txt", file);
       },
       false},
      {"a link to itself put in place of the path",
       [&](const fs::path& file) {
         fs::rename(file, dir / "offered/moved.txt");
         fs::create_symlink(dir / "offered/moved.txt", file);
       },
       false},
      {"the file written again in place", [](const fs::path& file) { write_file(file, "edited"); },
       true},
  };
  const fs::path files = root() / "canvases/c/Files";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = dir / "offered" / ("dropped " + std::to_string(++n) + ".txt");
    write_file(source, "the dropped file");
    const OfferedSource offered = seen(source);
    c.change(source);
    const fs::path target = files / source.filename();
    auto result = import_file(state, "main", offered, target.native(), {});
    if (c.copied) {
      ASSERT_TRUE(result) << error_text(result);
      EXPECT_EQ(read_file(target), "edited");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(error_text(result), kReplacedText);
      EXPECT_FALSE(present(target));
    }
  }
}

// The file for whose descriptor `fstat` fails once, as it may on a failing disk, or none.
std::atomic<const char*> g_unstatable{nullptr};

bool is_unstatable(int fd) {
  const char* path = g_unstatable.load();
  if (path == nullptr) return false;
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(proc.c_str(), link, sizeof link);
  if (length <= 0 || std::string_view(link, static_cast<std::size_t>(length)) != path) return false;
  g_unstatable = nullptr;
  return true;
}

// A file that cannot be told from another is not copied: here another file took the offered
// one's place, and the first look at it fails.
TEST_F(DataFolderTest, AnOfferedFileThatCannotBeToldIsNotCopied) {
  const OfferedSource offered = seen(g_offered);
  write_file(dir / "outside/other.txt", "another file");
  fs::rename(dir / "outside/other.txt", g_offered);
  const fs::path target = root() / "canvases/c/Files/talk.mp4";
  const std::string unstatable = g_offered.native();
  g_unstatable = unstatable.c_str();
  auto result = import_file(state, "main", offered, target.native(), {});
  g_unstatable = nullptr;
  EXPECT_EQ(error_text(result), std::string(kSourceUnreadableText) + system_text(EIO));
  EXPECT_FALSE(present(target));
}

// An attachment becomes a card through a copy within the data folder: only from a file of the
// data folder, never through a link, and never over another file.
TEST_F(DataFolderTest, ACopyWithinTheDataFolderComesOnlyFromIt) {
  const std::string bytes = random_bytes(kSeveralPieces);
  write_file(g_attached, bytes);
  write_file(dir / "outside/secret.txt", "not in the data folder");
  fs::create_symlink(dir / "outside/secret.txt", root() / "canvases/c/Attachments/Host/link.txt");
  const std::string copy = at("canvases/c/Files/talk.mp4");
  const struct {
    std::string from;
    std::string error;  // empty: copied
  } cases[] = {
      {(dir / "outside/secret.txt").native(),
       "not in the data folder: " + (dir / "outside/secret.txt").native()},
      {at("canvases/c/Attachments/Host/link.txt"),
       "not in the data folder: " + at("canvases/c/Attachments/Host/link.txt")},
      {at("canvases/c/Attachments/Host/missing.mp4"),
       "The file could not be read: No such file or directory"},
      {at("canvases/c/Attachments/Host"), "Only files can be added, and this is not one"},
      {g_attached, ""},
      {g_attached, "The file could not be copied: File exists"},  // the path is taken now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto result = copy_data_file(state, "main", c.from, copy, {});
    EXPECT_EQ(result ? std::string() : error_text(result), c.error);
  }
  EXPECT_EQ(read_file(copy), bytes);
  EXPECT_EQ(names_in(root() / "canvases/c/Files"), std::vector<std::string>{"talk.mp4"});
}

// A write refused midway (here by the file size limit, as a full disk refuses it) fails the copy
// with the system's reason and leaves nothing.
TEST_F(DataFolderTest, ACopyThatCannotBeWrittenFailsWithTheSystemsReason) {
  write_file(g_offered, random_bytes(kSeveralPieces));
  const fs::path files = root() / "canvases/c/Files";
  fs::create_directories(files);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = platform::kCopyPieceBytes + 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = import_file(state, "main", seen(g_offered), (files / "talk.mp4").native(), {});
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(result);
  EXPECT_EQ(error_text(result), "The file could not be copied: File too large");
  EXPECT_TRUE(fs::is_empty(files));
}

TEST_F(DataFolderTest, NothingIsWrittenBeforeTheFolderIsPlaced) {
  data_folder::DataFolder unplaced;
  for (const auto& [name, command] : kCommands) {
    auto result = command(unplaced, "main", at("x.json"));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(error_text(result), "Pellory couldn't find a location for its default data folder.");
  }
}

TEST_F(DataFolderTest, WholeWritesTouchNoOtherFileAndLeaveNoTemporaryFile) {
  const fs::path notes = root() / "canvases/c/Notes";
  // Entries named like the temporary file of another scheme are someone's files, not ours.
  write_file(notes / "notes.md.tmp", "an unrelated file");
  write_file(notes / "x.json.tmp/inside", "a folder of that name");
  // A link planted where a temporary file might go is never written through.
  write_file(dir / "outside/victim", "untouched");
  fs::create_symlink(dir / "outside/victim", notes / "y.json.tmp");
  const std::string long_name = std::string(250, 'n') + ".json";  // 255 bytes, the limit
  for (const std::string name : {"notes.md", "x.json", "y.json", long_name.c_str()}) {
    SCOPED_TRACE(name);
    const std::string path = (notes / name).native();
    ASSERT_TRUE(write_data_text(state, "main", path, "first " + name));
    ASSERT_TRUE(write_data_text(state, "main", path, "second"));
    EXPECT_EQ(read_file(path), "second");
    ASSERT_TRUE(write_data_bytes(state, "main", BytesRequest{"bytes", path}));
    EXPECT_EQ(read_file(path), "bytes");
  }
  EXPECT_EQ(read_file(notes / "notes.md.tmp"), "an unrelated file");
  EXPECT_EQ(read_file(notes / "x.json.tmp/inside"), "a folder of that name");
  EXPECT_EQ(read_file(dir / "outside/victim"), "untouched");
  EXPECT_EQ(names_in(notes),
            (std::vector<std::string>{long_name, "notes.md", "notes.md.tmp", "x.json", "x.json.tmp",
                                      "y.json", "y.json.tmp"}));
}

TEST_F(DataFolderTest, AFailedWholeWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  write_file(root() / "card.json/inside", "a folder holds the name");
  auto result = write_data_text(state, "main", at("card.json"), "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(error_text(result), "Is a directory");
  EXPECT_EQ(read_file(root() / "card.json/inside"), "a folder holds the name");
  EXPECT_EQ(names_in(root()), (std::vector<std::string>{".pellory.lock", "card.json"}));
}

TEST_F(DataFolderTest, ATornLastLineNeverSwallowsTheNextAppend) {
  const std::string log = at(".pellory/log/2026-10.jsonl");
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":1}\n"));
  // A large append cut off by a crash: no line end after it.
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":2,\"note\":\"cut of"));
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":3}\n"));
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":4}\n"));
  EXPECT_EQ(read_file(log), "{\"n\":1}\n{\"n\":2,\"note\":\"cut of\n{\"n\":3}\n{\"n\":4}\n");
}

TEST_F(DataFolderTest, AppendCreatesAndNeverRewritesEarlierLines) {
  const std::string log = at(".pellory/progress/c/2025-01.jsonl");
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":1}\n"));
  EXPECT_EQ(read_file(log), "{\"n\":1}\n");
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  ASSERT_TRUE(append_data_text(state, "main", log, "{\"n\":2}\n"));
  ASSERT_TRUE(append_data_text(state, "main", log, ""));
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, extended in place
  EXPECT_EQ(read_file(log), "{\"n\":1}\n{\"n\":2}\n");
}

TEST_F(DataFolderTest, BytesNeedARawBodyAndAReadablePathHeader) {
  const std::string picture = at("covers/a b.png");
  struct Case {
    const char* window;
    std::optional<std::string_view> body, header;
    std::string error;
  } cases[] = {
      {"card-1", std::nullopt, std::nullopt, kOnlyMain},
      {"main", std::nullopt, picture, "the file's bytes must be the request's body"},
      {"main", "\x89PNG", std::nullopt, "the request names no path"},
      {"main", "\x89PNG", "/caf\xC3\xA9", "the request names no path"},
      {"main", "\x89PNG", "/a\nb", "the request names no path"},
      {"main", "\x89PNG", std::string_view("/a\0b", 4), "the path holds a NUL byte: /a\\0b"},
      {"main", "\x89PNG", "/a%FFb", "invalid UTF-8 sequence at byte 2"},
  };
  for (const Case& c : cases) {
    auto result = write_data_bytes(state, c.window, BytesRequest{c.body, c.header});
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(error_text(result), c.error);
  }
  const std::string encoded = at("covers/a%20b.png");
  ASSERT_TRUE(
      write_data_bytes(state, "main", BytesRequest{std::string_view("\x89PNG\0", 5), encoded}));
  EXPECT_EQ(read_file(picture), std::string("\x89PNG\0", 5));
}

// A file written in pieces takes its path only with its last piece; until then whatever is
// there stays, and no part of it is ever the file, on any file system.
class PieceWritesTest : public DataFolderTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    platform::refuse_unnamed_files(GetParam());
  }
  void TearDown() override { platform::refuse_unnamed_files(false); }

  Result<void> piece(const std::string& path, std::string_view bytes, std::uint64_t offset,
                     bool last, const char* window = "main", std::string_view write = "w") {
    return piece_of(pieces, path, bytes, offset, last, window, write);
  }
  Result<void> piece_of(PieceWrites& writes, const std::string& path, std::string_view bytes,
                        std::uint64_t offset, bool last, const char* window = "main",
                        std::string_view write = "w") {
    const std::string where = std::to_string(offset);
    return writes.write(state, window, PieceRequest{bytes, path, where, last ? "1" : "0", write});
  }
  std::vector<std::string> names_in_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root() / "canvases/c/Files"))
      names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
  }

  PieceWrites pieces;
};

INSTANTIATE_TEST_SUITE_P(DataFolder, PieceWritesTest, ::testing::Bool(), [](const auto& tested) {
  return tested.param ? "WithoutUnnamedFiles" : "WithUnnamedFiles";
});

TEST_P(PieceWritesTest, AFileTakesItsPathOnlyWithItsLastPiece) {
  const std::string path = at("canvases/c/Files/talk.mp4");
  write_file(path, "the old file");
  ASSERT_TRUE(piece(path, "first ", 0, false));
  // The start's clean-up of left-over temporary files runs beside the first writes of a run.
  remove_left_over_temporaries(root());
  ASSERT_TRUE(piece(path, "second ", 6, false));
  EXPECT_EQ(read_file(path), "the old file");
  ASSERT_TRUE(piece(path, "third", 13, true));
  EXPECT_EQ(read_file(path), "first second third");
  EXPECT_EQ(names_in_files(), std::vector<std::string>{"talk.mp4"}) << "no temporary file left";
  // A one-piece file, and an empty one.
  ASSERT_TRUE(piece(at("canvases/c/Files/one.md"), "whole", 0, true));
  ASSERT_TRUE(piece(at("canvases/c/Files/empty.md"), "", 0, true));
  EXPECT_EQ(read_file(root() / "canvases/c/Files/one.md"), "whole");
  EXPECT_TRUE(present(root() / "canvases/c/Files/empty.md"));
}

TEST_P(PieceWritesTest, PiecesOutOfOrderOrWithoutTheirHeadersAreRefused) {
  const std::string path = at("canvases/c/Files/talk.mp4");
  const std::string out_of_order = std::string(kPieceOutOfOrderText) + path;
  ASSERT_TRUE(piece(path, "abc", 0, false));
  EXPECT_EQ(error_text(piece(path, "xyz", 4, false)), out_of_order) << "a gap";
  EXPECT_EQ(error_text(piece(path, "def", 3, true)), out_of_order) << "given up after a gap";
  EXPECT_EQ(error_text(piece(at("canvases/c/Files/other.mp4"), "x", 5, true)),
            std::string(kPieceOutOfOrderText) + at("canvases/c/Files/other.mp4"))
      << "never begun";
  EXPECT_EQ(error_text(piece(path, "abc", 0, true, "card-1")), kOnlyMain);
  const std::string long_name(kPieceWriteNameMaxBytes + 1, 'w');
  const struct {
    std::optional<std::string_view> offset, last, write;
  } bad[] = {{std::nullopt, "1", "w"}, {"", "1", "w"},       {"-1", "1", "w"}, {"1x", "0", "w"},
             {"0", "yes", "w"},        {"0", {}, "w"},       {"0", "1", {}},   {"0", "1", ""},
             {"0", "1", "a b"},        {"0", "1", long_name}};
  for (const auto& c : bad) {
    auto result = pieces.write(state, "main", PieceRequest{"x", path, c.offset, c.last, c.write});
    EXPECT_EQ(error_text(result), kPieceHeadersText);
  }
  EXPECT_FALSE(present(path));
  // Begun again from its start, the file is written.
  ASSERT_TRUE(piece(path, "abc", 0, false));
  ASSERT_TRUE(piece(path, "def", 3, true));
  EXPECT_EQ(read_file(path), "abcdef");
  EXPECT_EQ(names_in_files(), (std::vector<std::string>{"talk.mp4"}));
}

// Two files written to one path at once (a page that saves a file again before the last save
// has ended) each keep their own pieces; the one that ends last takes the path.
TEST_P(PieceWritesTest, TwoWritesOfOnePathNeverMixTheirPieces) {
  const std::string path = at("canvases/c/Files/talk.mp4");
  ASSERT_TRUE(piece(path, "one ", 0, false, "main", "first"));
  ASSERT_TRUE(piece(path, "two ", 0, false, "main", "second"));
  ASSERT_TRUE(piece(path, "ONE", 4, true, "main", "first"));
  EXPECT_EQ(read_file(path), "one ONE");
  ASSERT_TRUE(piece(path, "TWO", 4, true, "main", "second"));
  EXPECT_EQ(read_file(path), "two TWO");
  EXPECT_EQ(names_in_files(), std::vector<std::string>{"talk.mp4"}) << "no temporary file left";
}

// A page that stops sending its pieces (it closed) leaves nothing at the path. Past the bound a
// new file is refused while every unfinished one is written to, and the others go on; one left
// idle gives way to it, and its temporary file goes at once.
TEST_P(PieceWritesTest, PastTheBoundANewFileWaitsForAPlaceUnlessOneWasLeftIdle) {
  const auto path = [this](std::size_t i) {
    return at("canvases/c/Files/part " + std::to_string(i) + ".mp4");
  };
  const std::size_t extra = kMaxUnfinishedPieceWrites;
  for (std::size_t i = 0; i < kMaxUnfinishedPieceWrites; ++i)
    ASSERT_TRUE(piece(path(i), "begun", 0, false));
  EXPECT_EQ(error_text(piece(path(extra), "begun", 0, false)),
            std::string(kTooManyPieceWritesText) + path(extra));
  ASSERT_TRUE(piece(path(0), " and ended", 5, true));
  EXPECT_EQ(read_file(path(0)), "begun and ended");
  ASSERT_TRUE(piece(path(extra), "begun", 0, false));
  const std::size_t temporaries = GetParam() ? kMaxUnfinishedPieceWrites : 0;
  EXPECT_EQ(names_in_files().size(), 1 + temporaries);

  PieceWrites left_idle_at_once(std::chrono::milliseconds(0));
  for (std::size_t i = 1; i <= kMaxUnfinishedPieceWrites; ++i)
    ASSERT_TRUE(piece_of(left_idle_at_once, path(i), "again", 0, false));
  // A file in one piece needs no place; one in more takes the place of the least lately written.
  ASSERT_TRUE(piece_of(left_idle_at_once, path(extra + 1), "new", 0, true));
  ASSERT_TRUE(piece_of(left_idle_at_once, path(extra + 2), "new", 0, false));
  EXPECT_EQ(error_text(piece_of(left_idle_at_once, path(1), " more", 5, true)),
            std::string(kPieceOutOfOrderText) + path(1));
  ASSERT_TRUE(piece_of(left_idle_at_once, path(3), " and ended", 5, true));
  EXPECT_EQ(read_file(path(3)), "again and ended");
}

TEST(PercentDecode, OnlyWellFormedEscapesBecomeBytes) {
  struct Case {
    const char *text, *bytes;
  } cases[] = {
      {"/a%20b", "/a b"}, {"%2f%2F", "//"}, {"100%", "100%"},       {"%4", "%4"},
      {"%zz%41", "%zzA"}, {"%%41", "%A"},   {"%C3%A9", "\xC3\xA9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percent_decode_bytes(c.text), c.bytes) << c.text;
}

TEST_F(DataFolderTest, RemoveTakesFilesLinksAndFoldersButNotLinkTargets) {
  write_file(root() / "card.json", "{}");
  write_file(root() / "canvases/c/Files/a.pdf", "%PDF");
  write_file(dir / "outside/kept", "mine");
  write_file(root() / "kept.md", "mine too");
  // A link inside a removed folder may lead out: removing the folder never follows it.
  fs::create_directory_symlink(dir / "outside", root() / "canvases/c/Files/link");
  fs::create_symlink(root() / "kept.md", root() / "file-link");

  for (const char* relative : {"card.json", "file-link", "canvases", "never-was"}) {
    EXPECT_TRUE(remove_data_path(state, "main", at(relative))) << relative;
    EXPECT_FALSE(present(root() / relative)) << relative;
  }
  EXPECT_EQ(read_file(dir / "outside/kept"), "mine");
  EXPECT_EQ(read_file(root() / "kept.md"), "mine too");
}

TEST_F(DataFolderTest, RemovingAFileLeavesAnythingElseInPlace) {
  write_file(root() / "canvases/c/Attachments/Host/a.pdf", "%PDF");
  fs::create_directories(root() / "canvases/c/Attachments/Empty");
  fs::create_directories(root() / "canvases/c/Files/Mine");
  write_file(root() / "canvases/c/Attachments/Full/mine.txt", "mine");
  write_file(root() / "kept.md", "mine too");
  fs::create_symlink(root() / "kept.md", root() / "canvases/c/Attachments/link.md");
  ASSERT_EQ(::mkfifo(at("canvases/c/Attachments/pipe").c_str(), 0600), 0);

  constexpr auto kFile = RemovesFolders::kNo;
  constexpr auto kOrEmptyFolder = RemovesFolders::kEmpty;
  struct Case {
    const char* relative;
    RemovesFolders folders;
    std::string error;  // empty: removed (or never there)
  } cases[] = {
      {"canvases/c/Attachments/Host/a.pdf", kFile, ""},
      // An empty folder goes only when the caller means a folder too: a user's stays.
      {"canvases/c/Files/Mine", kFile, std::string(kFolderKeptText) + at("canvases/c/Files/Mine")},
      {"canvases/c/Attachments/Empty", kOrEmptyFolder, ""},
      {"canvases/c/Attachments/never-was.pdf", kFile, ""},
      {"canvases/c/Nowhere/never-was.pdf", kFile, ""},
      {"canvases/c/Attachments/Full", kOrEmptyFolder,
       std::string(kFolderNotEmptyText) + at("canvases/c/Attachments/Full")},
      {"canvases/c/Attachments/pipe", kOrEmptyFolder,
       std::string(kNotPlainFileText) + at("canvases/c/Attachments/pipe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto result = remove_data_file(state, "main", at(c.relative), c.folders);
    EXPECT_EQ(result ? std::string() : error_text(result), c.error);
    EXPECT_EQ(present(root() / c.relative), !c.error.empty());
  }
  // A link is left in place, and what it leads to too.
  EXPECT_FALSE(remove_data_file(state, "main", at("canvases/c/Attachments/link.md")));
  EXPECT_EQ(read_file(root() / "kept.md"), "mine too");
  EXPECT_EQ(read_file(root() / "canvases/c/Attachments/Full/mine.txt"), "mine");
}

TEST_F(DataFolderTest, AMoveTakesAnyEntryToAFreePathOnlyWithinTheDataFolder) {
  const fs::path meta = root() / "canvases/c/.pellory/canvas.json";
  // A folder in the record's place, with something in it, and a pipe, which a read would wait on.
  write_file(meta / "inside.txt", "kept");
  ASSERT_TRUE(move_data_path(state, "main", meta.native(), meta.native() + ".damaged"));
  EXPECT_EQ(read_file(meta.native() + ".damaged/inside.txt"), "kept");
  EXPECT_FALSE(present(meta));
  ASSERT_EQ(::mkfifo(meta.c_str(), 0600), 0);
  ASSERT_TRUE(move_data_path(state, "main", meta.native(), at("canvases/c/new/pipe")));
  EXPECT_FALSE(present(meta));

  // Never over another entry, and never in or out of the data folder.
  write_file(root() / "a.json", "a");
  write_file(root() / "b.json", "b");
  auto taken = move_data_path(state, "main", at("a.json"), at("b.json"));
  EXPECT_EQ(error_text(taken), std::string(kPathTakenText) + at("b.json"));
  EXPECT_EQ(read_file(root() / "a.json"), "a");
  EXPECT_EQ(read_file(root() / "b.json"), "b");
  write_file(dir / "outside/theirs", "theirs");
  EXPECT_FALSE(move_data_path(state, "main", (dir / "outside/theirs").native(), at("c.json")));
  EXPECT_FALSE(move_data_path(state, "main", at("a.json"), (dir / "outside/a.json").native()));
  EXPECT_FALSE(move_data_path(state, "card-1", at("a.json"), at("c.json")));
  EXPECT_FALSE(move_data_path(state, "main", at("missing.json"), at("c.json")));
  EXPECT_EQ(read_file(dir / "outside/theirs"), "theirs");
  EXPECT_EQ(read_file(root() / "a.json"), "a");
  EXPECT_FALSE(present(root() / "c.json"));
}

TEST_F(DataFolderTest, AMoveOfOneKindLeavesAnEntryOfAnotherInPlace) {
  write_file(root() / "canvases/c/Files/a.pdf", "%PDF");
  write_file(root() / "canvases/c/Notes/mine.md", "the user's note");
  write_file(root() / "canvases/c/Pages/Paper/page.md", "# Paper");
  write_file(root() / "kept.md", "mine");
  fs::create_symlink(root() / "kept.md", root() / "canvases/c/Files/link.pdf");
  fs::create_directory_symlink(root() / "canvases/c/Notes", root() / "canvases/c/Pages/Linked");
  ASSERT_EQ(::mkfifo(at("canvases/c/Files/pipe.pdf").c_str(), 0600), 0);

  constexpr auto kFile = MovesEntry::kFile;
  constexpr auto kFolder = MovesEntry::kFolder;
  struct Case {
    const char* relative;
    MovesEntry moves;
    std::string_view refusal;  // empty: moved
  } cases[] = {
      {"canvases/c/Files/a.pdf", kFile, ""},
      {"canvases/c/Pages/Paper", kFolder, ""},
      // A folder named where a card's file is meant, with what the user keeps in it.
      {"canvases/c/Notes", kFile, kNotFileMovedText},
      {"canvases/c/Files/link.pdf", kFile, kNotFileMovedText},
      {"canvases/c/Files/pipe.pdf", kFile, kNotFileMovedText},
      {"canvases/c/Notes/mine.md", kFolder, kNotFolderMovedText},
      {"canvases/c/Pages/Linked", kFolder, kNotFolderMovedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string to = at(std::string(".trash/") + c.relative);
    auto result = move_data_path(state, "main", at(c.relative), to, c.moves);
    const std::string expected = c.refusal.empty() ? "" : std::string(c.refusal) + at(c.relative);
    EXPECT_EQ(result ? std::string() : error_text(result), expected);
    EXPECT_EQ(fs::symlink_status(root() / c.relative).type() != fs::file_type::not_found,
              !c.refusal.empty());
  }
  EXPECT_EQ(read_file(root() / "canvases/c/Notes/mine.md"), "the user's note");
  EXPECT_EQ(read_file(root() / "kept.md"), "mine");
  EXPECT_EQ(read_file(root() / ".trash/canvases/c/Pages/Paper/page.md"), "# Paper");
  // A missing entry is the rename's to report, as for a move of any kind.
  EXPECT_FALSE(move_data_path(state, "main", at("missing.pdf"), at("moved.pdf"), kFile));
}

}  // namespace
}  // namespace pellory::storage

// `fstat` as the system's, but failing once for a descriptor of `g_unstatable`; defined here,
// it comes before the system's for the code under test.
extern "C" int fstat(int fd, struct stat* info) {
  if (pellory::storage::is_unstatable(fd)) {
    errno = EIO;
    return -1;
  }
  return ::fstatat(fd, "", info, AT_EMPTY_PATH);
}
