/*
 * Checks what choosing a data folder answers and which folder it leaves pending. A fake picker
 * gives a prepared path, cancellation or error; choose_now() passes it through
 * choose_data_folder() and returns the result, which the tests mostly compare as JSON text. The
 * pending choice lives in home.state, apart from the answer, so tests read it separately after
 * choosing. The fixture places a current folder before each test, because without one the choice
 * fails before the picker is asked.
 */
#include "data_folder/choose.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support.hpp"

namespace pellory::data_folder {
namespace {

using testing::Home;
using testing::write_file;

class FakePicker : public FolderPicker {
 public:
  void pick_folder(std::string_view parent, std::string_view title,
                   const std::optional<fs::path>& start_in, Done done) override {
    asked.push_back(std::string(parent) + "|" + std::string(title) + "|" +
                    (start_in ? start_in->native() : "-"));
    // An error wins over `answer`, and stays set for later calls until a test clears it. Either
    // way `done` runs before pick_folder() returns.
    if (error) return done(fail(*error));
    done(answer);
  }
  std::optional<fs::path> answer;
  std::optional<std::string> error;
  std::vector<std::string> asked;
};

// The picker here answers at once, and the verdict runs in place.
Result<Choice> choose_now(const Context& context, FolderPicker& picker) {
  // Stays empty if the callback never runs, which the last line turns into a failure. Capturing it
  // by reference works only because picker and verdict both finish before this function returns.
  std::optional<Result<Choice>> answer;
  choose_data_folder(
      context, picker, "main", [](std::function<void()> verdict) { verdict(); },
      [&answer](Result<Choice> choice) { answer = std::move(choice); });
  return answer.value_or(fail("no answer"));
}

// The current data folder is Home/Documents/Pellory holding data.
class ChooseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(home.default_root() / "pellory.json", "{}");
    home.state.place(home.default_root());
  }
  std::string choose(const fs::path& picked) {
    picker.answer = picked;
    auto choice = choose_now(home.context, picker);
    return choice ? to_json(choice.value()).dump() : "error: " + error_text(choice);
  }
  // The ordered JSON keeps keys as inserted, so kind, path, manifest must stay in this order to
  // match the compared text. Without a manifest the value is null, not left out.
  static std::string chosen(const fs::path& path, const char* manifest = nullptr) {
    nlohmann::ordered_json json{{"kind", "chosen"}, {"path", path.native()}};
    json["manifest"] = manifest ? nlohmann::ordered_json(manifest) : nullptr;
    return json.dump();
  }
  static std::string refused(const std::string& reason) {
    return nlohmann::ordered_json{{"kind", "refused"}, {"reason", reason}}.dump();
  }

  Home home;
  FakePicker picker;
};

TEST_F(ChooseTest, PlacementRules) {
  const fs::path d = home.dir.path();
  // `answer` is the JSON text expected and `pending` the folder that must be left waiting, none
  // when the pick is refused or already current. For example, picking b, which holds notes.txt,
  // gives b/Pellory for both, while picking f, whose Pellory folder holds x.txt, gives a refusal
  // and nothing pending. The byte 0xFF never occurs in UTF-8, and the large manifest is one byte
  // over 16 MiB.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    fs::path picked;
    std::string answer;
    std::optional<fs::path> pending;
  } cases[] = {
      {"a folder with data is chosen with its manifest",
       [&] { write_file(d / "data/pellory.json", "{\"formatVersion\":2}\n"); }, d / "data",
       chosen(d / "data", "{\"formatVersion\":2}\n"), d / "data"},
      {"an empty folder named pellory in any case is chosen as it is",
       [&] { fs::create_directories(d / "a/pELLory"); }, d / "a/pELLory", chosen(d / "a/pELLory"),
       d / "a/pELLory"},
      {"a folder with other files gets a Pellory folder inside",
       [&] { write_file(d / "b/notes.txt", ""); }, d / "b", chosen(d / "b/Pellory"),
       d / "b/Pellory"},
      {"a Pellory folder holding only a hidden file counts as not empty",
       [&] { write_file(d / "c/Pellory/.DS_Store", ""); }, d / "c/Pellory",
       chosen(d / "c/Pellory/Pellory"), d / "c/Pellory/Pellory"},
      {"a Pellory folder inside with data is chosen",
       [&] { write_file(d / "e/Pellory/pellory.json", "m"); }, d / "e",
       chosen(d / "e/Pellory", "m"), d / "e/Pellory"},
      {"a Pellory folder inside with other files is refused",
       [&] { write_file(d / "f/Pellory/x.txt", ""); }, d / "f",
       refused((d / "f/Pellory").native() + " contains other files. Choose another folder."),
       std::nullopt},
      {"a file named Pellory is refused", [&] { write_file(d / "g/Pellory", ""); }, d / "g",
       refused((d / "g/Pellory").native() + " contains other files. Choose another folder."),
       std::nullopt},
      {"the current folder", [] {}, home.default_root(), R"({"kind":"current"})", std::nullopt},
      {"the current folder's parent when it is named Pellory", [] {}, home.documents(),
       R"({"kind":"current"})", std::nullopt},
      {"a folder inside the current one",
       [&] { fs::create_directories(home.default_root() / "x"); }, home.default_root() / "x",
       refused("This folder is inside your current data folder. Choose a folder outside it."),
       std::nullopt},
      {"a manifest that is not text gives null", [&] { write_file(d / "h/pellory.json", "\xFF"); },
       d / "h", chosen(d / "h"), d / "h"},
      {"a manifest far larger than any canvas list gives null",
       [&] { write_file(d / "p/pellory.json", std::string(16 * 1024 * 1024 + 1, ' ')); }, d / "p",
       chosen(d / "p"), d / "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops anything still pending, so that a case expecting none isn't judged by what an earlier
    // one left.
    home.state.take_pending_choice();
    c.arrange();
    EXPECT_EQ(choose(c.picked), c.answer);
    EXPECT_EQ(home.state.take_pending_choice(), c.pending);
  }
  // The picker opens in the folder that holds the current data folder, not in the data folder
  // itself.
  EXPECT_EQ(picker.asked.front(),
            "main|Choose a location for Pellory's data|" + home.documents().native());
}

TEST_F(ChooseTest, AnswersThatChooseNothingKeepThePendingChoice) {
  home.state.set_pending_choice("/earlier");
  picker.answer = std::nullopt;
  auto cancelled = choose_now(home.context, picker);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(to_json(cancelled.value()).dump(), R"({"kind":"cancelled"})");
  picker.error = "the picked location is not a file path";
  auto failed = choose_now(home.context, picker);
  EXPECT_EQ(error_text(failed), "the picked location is not a file path");
  // The picker's error is still set and comes before the path given here, so this is a second
  // failure and not a choice of the current folder.
  EXPECT_EQ(choose(home.default_root()), "error: the picked location is not a file path");
  EXPECT_EQ(home.state.take_pending_choice(), fs::path("/earlier"));
}

// The same pick answers "current" in the table above; once the folder is marked unreadable it is a
// real choice, with its manifest.
TEST_F(ChooseTest, WithAProblemTheCurrentFolderCanBeChosen) {
  home.state.mark_unreadable();
  EXPECT_EQ(choose(home.default_root()), chosen(home.default_root(), "{}"));
}

// SetUp() has already placed home.state, so this needs a DataFolder of its own. The error must
// come before the picker opens.
TEST_F(ChooseTest, NothingIsAskedBeforeTheFolderIsPlaced) {
  DataFolder unplaced;
  Context context{unplaced, home.folders, home.context.grants};
  auto answer = choose_now(context, picker);
  EXPECT_EQ(error_text(answer), "Pellory couldn't find a location for its default data folder.");
  EXPECT_TRUE(picker.asked.empty());
}

}  // namespace
}  // namespace pellory::data_folder
