/*
 * Checks that revealing or opening a path hands the opener that path with its links resolved, and
 * that a path the data folder does not hold comes back as an error with no call made. Each command
 * goes through answer_of, which turns its callback into a return value, and ends at a
 * RecordingOpener that notes the request instead of starting a program. The test's steps share one
 * state and one opener, so their order matters: no folder placed, then placed, and last an opener
 * that refuses.
 */
#include "data_folder/show.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::TempFolder;
using testing::write_file;

class RecordingOpener : public Opener {
 public:
  void open_url(std::string_view, Done done) override { done(fail("no addresses here")); }
  void reveal(const fs::path& path, Done done) override { done(record("reveal", path)); }
  void open(const fs::path& path, Done done) override { done(record("open", path)); }
  std::vector<std::string> calls;
  std::optional<std::string> refusal;

 private:
  // A refusal is answered before anything is noted, so calls holds only accepted requests.
  Result<void> record(const char* what, const fs::path& path) {
    if (refusal) return fail(*refusal);
    calls.push_back(std::string(what) + " " + path.native());
    return {};
  }
};

// The commands answer through a callback; this opener answers at once.
template <typename Command>
Result<void> answer_of(Command command, const DataFolder& state, Opener& opener,
                       std::string_view window, std::string_view path) {
  // The callback writes to this local by reference, so it must run before command returns; if it
  // has not run by then, the fallback below gives an error.
  std::optional<Result<void>> answer;
  command(state, opener, window, path, [&answer](Result<void> done) { answer = done; });
  return answer.value_or(fail("no answer"));
}

TEST(Showing, TheFolderAndItsFilesGoToTheOpenerResolved) {
  TempFolder dir;
  const fs::path root = dir / "root";
  write_file(root / "canvases/c/Files/a.pdf", "%PDF");
  write_file(dir / "outside/x", "");
  fs::create_directory_symlink(dir / "outside", root / "out");
  fs::create_directory_symlink(root / "canvases/c", root / "short");
  DataFolder state;
  RecordingOpener opener;
  // The temporary folder may itself lie behind a link, so expected calls are built from the
  // canonical root, while error texts repeat the path as it was asked.
  const fs::path real = fs::canonical(root);

  auto unplaced = answer_of(reveal_in_data_folder, state, opener, "main", root.native());
  EXPECT_EQ(error_text(unplaced), "Pellory couldn't find a location for its default data folder.");
  state.place(root);

  // With links followed, short/../c/Files/a.pdf would reach the real PDF, as short leads to
  // canvases/c, whose parent is canvases; it is refused all the same.
  struct Case {
    std::string path, error, call;
  } cases[] = {
      {root.native(), "", "reveal " + real.native()},
      {(root / "short/Files/a.pdf").native(), "",
       "reveal " + (real / "canvases/c/Files/a.pdf").native()},
      {(root / "out/x").native(), "not in the data folder: " + (root / "out/x").native(), ""},
      {(root / "short/../c/Files/a.pdf").native(),
       "not in the data folder: " + (root / "short/../c/Files/a.pdf").native(), ""},
      {(dir / "outside/x").native(), "not in the data folder: " + (dir / "outside/x").native(), ""},
      {(root / "gone.md").native(), "No such file or directory", ""},
      // Cut at the NUL, the path would name the PDF: it is refused whole instead.
      {(root / "canvases/c/Files/a.pdf").native() + std::string(1, '\0') + ".exe",
       "the path holds a NUL byte: " + (root / "canvases/c/Files/a.pdf").native() + "\\0.exe", ""},
  };
  for (const Case& c : cases) {
    opener.calls.clear();
    auto result = answer_of(reveal_in_data_folder, state, opener, "card-1", c.path);
    EXPECT_EQ(result ? std::string() : error_text(result), c.error) << c.path;
    EXPECT_EQ(opener.calls,
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }

  opener.calls.clear();
  ASSERT_TRUE(
      answer_of(open_in_data_folder, state, opener, "main", (root / "short/Files/a.pdf").native()));
  EXPECT_EQ(opener.calls,
            std::vector<std::string>{"open " + (real / "canvases/c/Files/a.pdf").native()});
  // This path was opened just above, so the error can only be the opener's own, passed on
  // unchanged.
  opener.refusal = "no application opens this file";
  auto refused =
      answer_of(open_in_data_folder, state, opener, "main", (root / "short/Files/a.pdf").native());
  EXPECT_EQ(error_text(refused), "no application opens this file");
}

}  // namespace
}  // namespace pellory::data_folder
