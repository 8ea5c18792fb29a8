#include "shell/plugins/reads_ahead.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/file_calls.hpp"
#include "shell/plugins/fs_commands.hpp"
#include "shell/plugins/plugins.hpp"
#include "temp_folder.hpp"

namespace pellory::shell::plugins {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// As the bridge encodes an answer for the page.
std::string encode(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The fixtures' files were written a moment ago; most tests read them ahead as if long since, so
// that no change is too recent to be vouched for.
StampClock an_hour_later() {
  return [] {
    return system_stamp_clock()() + std::chrono::nanoseconds(std::chrono::hours(1)).count();
  };
}

// What a reply was given, and whether it was given at all.
class KeptReply final : public Reply {
 public:
  void ok(nlohmann::ordered_json value) override { answer = encode(value); }
  void ok_encoded(std::string json_text) override { answer = std::move(json_text); }
  void fail(std::string text) override { answer = "error: " + text; }
  std::optional<std::string> answer;
};

// A data folder with two canvases, the later one last opened, and a few records in each.
class DataFolderFixture {
 public:
  DataFolderFixture() {
    write("pellory.json", R"({"lastOpenedCanvasId":"Second"})");
    write("canvases/First/.pellory/canvas.json",
          R"({"id":"First","title":"First","createdAt":"2024-01-01T00:00:00.000Z"})");
    write("canvases/First/.pellory/cards/a.json", R"({"id":"a"})");
    write("canvases/Second/.pellory/canvas.json",
          R"({"id":"Second","title":"Second","createdAt":"2025-01-01T00:00:00.000Z"})");
    write("canvases/Second/.pellory/cards/b.json", R"({"id":"b"})");
    write("canvases/Second/.pellory/cards/c.json", R"({"id":"c"})");
    write("canvases/Second/.pellory/cards/notes.txt", "not a record");
    write("canvases/Second/.pellory/groups/g.json", R"({"id":"g"})");
    write("canvases/Second/.pellory/now.json", R"({"cardIds":["b"]})");
    (void)scope.allow(root());
  }

  void write(const std::string& relative, const std::string& text) const {
    testing::write_file(root() / relative, text);
  }
  fs::path root() const { return folder_.path() / "Pellory"; }
  std::string at(const std::string& relative) const { return page_join(root(), relative); }

  ReadScope scope;

 private:
  testing::TempFolder folder_;
};

Call call(std::string command, const std::string& path, std::string suffix = {}) {
  Call made;
  made.command = std::move(command);
  made.args = {{"path", path}};
  if (!suffix.empty()) made.args["suffix"] = std::move(suffix);
  return made;
}

// What the plug-in answers for the call when it reads the disk itself.
std::string direct(const ReadScope& scope, const Call& c) {
  Result<json> answer = c.command == "fs.read_dir"            ? fs_read_dir(scope, c)
                        : c.command == "fs.read_folder_texts" ? fs_read_folder_texts(scope, c)
                                                              : fs_read_text_file(scope, c);
  return answer ? encode(nlohmann::ordered_json(answer.value()))
                : "error: " + answer.error().message;
}

// The answer the reads made ahead give the call, or none when the call is left to the disk.
std::optional<std::string> from_ahead(ReadsAhead& ahead, const Call& c) {
  auto reply = std::make_shared<KeptReply>();
  if (!ahead.answer(c, reply)) return std::nullopt;
  EXPECT_TRUE(reply->answer.has_value()) << "a finished read answers at once";
  return reply->answer;
}

std::string cards_of(const DataFolderFixture& data, const std::string& canvas) {
  return data.at("canvases/" + canvas + "/.pellory/cards");
}

// The page's first reads in the fixture, in its order. `ink.json` is missing: it is answered
// with the same failure the disk gives.
std::vector<Call> first_read_calls(const DataFolderFixture& data) {
  return {
      call("fs.read_text_file", data.at("pellory.json")),
      call("fs.read_dir", data.at("canvases")),
      call("fs.read_text_file", data.at("canvases/First/.pellory/canvas.json")),
      call("fs.read_text_file", data.at("canvases/Second/.pellory/canvas.json")),
      call("fs.read_folder_texts", cards_of(data, "Second"), ".json"),
      call("fs.read_folder_texts", data.at("canvases/Second/.pellory/groups"), ".json"),
      call("fs.read_text_file", data.at("canvases/Second/.pellory/now.json")),
      call("fs.read_text_file", data.at("canvases/Second/.pellory/ink.json")),
  };
}

TEST(ReadsAhead, AnswersThePagesFirstReadsOnceWithTheBytesOfADirectRead) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  for (const Call& c : first_read_calls(data)) {
    EXPECT_EQ(from_ahead(ahead, c), direct(data.scope, c)) << c.args.dump();
    EXPECT_EQ(from_ahead(ahead, c), std::nullopt) << "answered twice: " << c.args.dump();
  }
}

TEST(ReadsAhead, ACanvasRecordThatIsNoRecordIsAnsweredWithoutBeingRead) {
  DataFolderFixture data;
  // A pipe would hold a read for ever; a record past its bound is not read whole.
  const fs::path pipe = data.root() / "canvases/First/.pellory/canvas.json";
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  data.write("canvases/Huge/.pellory/canvas.json", std::string(kMaxCanvasRecordBytes + 1, ' '));
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  const Call piped = call("fs.read_text_file", data.at("canvases/First/.pellory/canvas.json"));
  EXPECT_EQ(from_ahead(ahead, piped), direct(data.scope, piped));
  const auto huge =
      from_ahead(ahead, call("fs.read_text_file", data.at("canvases/Huge/.pellory/canvas.json")));
  EXPECT_EQ(huge, "error: " + std::string(kTooLargeText) +
                      std::to_string(kMaxCanvasRecordBytes + 1) + " bytes");
  // The other canvas opens first as before.
  const Call cards = call("fs.read_folder_texts", cards_of(data, "Second"), ".json");
  EXPECT_EQ(from_ahead(ahead, cards), direct(data.scope, cards));
}

TEST(ReadsAhead, LeavesOtherReadsToTheDisk) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  const Call others[] = {
      // Not the canvas that opens first.
      call("fs.read_folder_texts", cards_of(data, "First"), ".json"),
      // Another suffix, another command, another spelling of the path.
      call("fs.read_folder_texts", cards_of(data, "Second"), ".txt"),
      call("fs.read_dir", cards_of(data, "Second")),
      call("fs.read_text_file", data.root().string() + "//pellory.json"),
      call("fs.read_text_file", data.at("canvases/Second/.pellory/cards/b.json")),
  };
  for (const Call& c : others)
    EXPECT_EQ(from_ahead(ahead, c), std::nullopt) << c.args.dump();
}

TEST(ReadsAhead, AWriteDropsTheReadsOfItsPathAndOfTheFoldersAboveAndBelowIt) {
  const struct {
    const char* written;  // relative to the data folder
    bool cards_kept;
    bool manifest_kept;
  } cases[] = {
      {"canvases/Second/.pellory/cards/d.json", false, true},  // a new card in the folder
      {"canvases/Second/.pellory/cards/b.json", false, true},  // a card in it changed
      {"canvases/Second/.pellory/cards", false, true},         // the folder removed
      {"canvases/Second", false, true},                        // the whole canvas removed
      {"pellory.json", true, false},
      {"canvases/First/.pellory/cards/a.json", true, true},  // another canvas
      {"canvases/Second/.pellory/cards-old/x.json", true, true},
  };
  for (const auto& c : cases) {
    DataFolderFixture data;
    ReadsAhead ahead({}, an_hour_later());
    ahead.read_first(data.scope, data.root());
    ahead.forget(data.at(c.written));
    const Call cards = call("fs.read_folder_texts", cards_of(data, "Second"), ".json");
    const Call manifest = call("fs.read_text_file", data.at("pellory.json"));
    EXPECT_EQ(from_ahead(ahead, cards).has_value(), c.cards_kept) << c.written;
    EXPECT_EQ(from_ahead(ahead, manifest).has_value(), c.manifest_kept) << c.written;
  }
}

TEST(ReadsAhead, AWriteBeforeTheReadsBeginRulesThemOut) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.forget(data.at("canvases/Second/.pellory/cards/b.json"));
  ahead.read_first(data.scope, data.root());
  EXPECT_EQ(from_ahead(ahead, call("fs.read_folder_texts", cards_of(data, "Second"), ".json")),
            std::nullopt);
  EXPECT_NE(from_ahead(ahead, call("fs.read_text_file", data.at("pellory.json"))), std::nullopt);
}

TEST(ReadsAhead, AChangeOfFolderDropsEveryRead) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  ahead.forget_all();
  EXPECT_EQ(from_ahead(ahead, call("fs.read_text_file", data.at("pellory.json"))), std::nullopt);
  ahead.read_first(data.scope, data.root());
  EXPECT_EQ(from_ahead(ahead, call("fs.read_text_file", data.at("pellory.json"))), std::nullopt);
}

// A page call that comes while its read still runs waits for that read instead of a second one,
// and a second call for it goes to the disk.
TEST(ReadsAhead, ACallForAReadUnderWayIsAnsweredWhenItEnds) {
  DataFolderFixture data;
  const Call cards = call("fs.read_folder_texts", cards_of(data, "Second"), ".json");
  const std::string cards_key = read_key("fs.read_folder_texts", cards_of(data, "Second"), ".json");
  auto waiting = std::make_shared<KeptReply>();
  auto second = std::make_shared<KeptReply>();
  bool taken = false;
  bool second_taken = true;
  ReadsAhead* self = nullptr;
  ReadsAhead ahead(
      [&](const std::string& key) {
        if (key != cards_key) return;
        taken = self->answer(cards, waiting);
        second_taken = self->answer(cards, second);
        EXPECT_FALSE(waiting->answer.has_value()) << "answered before the read";
      },
      an_hour_later());
  self = &ahead;
  ahead.read_first(data.scope, data.root());
  EXPECT_TRUE(taken);
  EXPECT_FALSE(second_taken);
  EXPECT_EQ(waiting->answer, direct(data.scope, cards));
  EXPECT_EQ(from_ahead(ahead, cards), std::nullopt);
}

// A write that comes while a read runs: the read is dropped, unless a page call took it before.
TEST(ReadsAhead, AWriteWhileAReadRunsDropsItUnlessACallTookItBefore) {
  for (const bool taken_first : {false, true}) {
    DataFolderFixture data;
    const Call cards = call("fs.read_folder_texts", cards_of(data, "Second"), ".json");
    const std::string cards_key =
        read_key("fs.read_folder_texts", cards_of(data, "Second"), ".json");
    auto waiting = std::make_shared<KeptReply>();
    ReadsAhead* self = nullptr;
    ReadsAhead ahead(
        [&](const std::string& key) {
          if (key != cards_key) return;
          if (taken_first) {
            EXPECT_TRUE(self->answer(cards, waiting));
          }
          self->forget(data.at("canvases/Second/.pellory/cards/b.json"));
        },
        an_hour_later());
    self = &ahead;
    ahead.read_first(data.scope, data.root());
    EXPECT_EQ(waiting->answer.has_value(), taken_first);
    EXPECT_EQ(from_ahead(ahead, cards), std::nullopt) << taken_first;
  }
}

TEST(ReadsAhead, AMissingFolderIsAnsweredAsTheDiskWould) {
  testing::TempFolder folder;
  ReadScope scope;
  (void)scope.allow(folder.path());
  const std::string root = (folder.path() / "Gone").string();
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(scope, root);
  for (const Call& c : {call("fs.read_text_file", page_join(root, "pellory.json")),
                        call("fs.read_dir", page_join(root, "canvases"))}) {
    const auto answer = from_ahead(ahead, c);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, direct(scope, c));
    EXPECT_EQ(answer->rfind("error: ", 0), 0u) << *answer;
  }
}

// Every read taken at once, as "command path suffix" with the answer the page would get.
using Taken = std::map<std::string, std::string>;

std::string taken_key(const std::string& command, const std::string& path,
                      const std::string& suffix = {}) {
  return command + " " + path + " " + suffix;
}

Taken taken_of(const std::vector<ReadsAhead::TakenRead>& reads) {
  Taken taken;
  for (const auto& read : reads) {
    const auto [at, added] = taken.emplace(taken_key(read.command, read.path, read.suffix),
                                           read.ok ? read.text : "error: " + read.text);
    EXPECT_TRUE(added) << "handed over twice: " << at->first;
  }
  return taken;
}

// What a take_all hands over, or none while it still waits for the reads.
struct TakeAllSeen {
  std::optional<Taken> taken;
  ReadsAhead::TakeAll done() {
    return [this](std::vector<ReadsAhead::TakenRead> reads) { taken = taken_of(reads); };
  }
};

// The calls of the page's first reads in the fixture, with the answers a direct read gives.
Taken direct_first_reads(const DataFolderFixture& data) {
  Taken taken;
  for (const Call& c : first_read_calls(data)) {
    const auto suffix = c.args.find("suffix");
    taken[taken_key(c.command, c.args["path"],
                    suffix == c.args.end() ? "" : suffix->get<std::string>())] =
        direct(data.scope, c);
  }
  return taken;
}

TEST(ReadsAheadTakenAtOnce, HoldsExactlyTheReadsMadeAheadWithTheBytesOfDirectReadsOnce) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  TakeAllSeen first;
  ahead.take_all(first.done());
  ASSERT_TRUE(first.taken.has_value()) << "the reads had ended: answered at once";
  EXPECT_EQ(*first.taken, direct_first_reads(data));

  // Taken, they are served neither again at once nor call by call.
  TakeAllSeen second;
  ahead.take_all(second.done());
  EXPECT_EQ(second.taken, Taken{});
  EXPECT_EQ(from_ahead(ahead, call("fs.read_text_file", data.at("pellory.json"))), std::nullopt);
}

TEST(ReadsAheadTakenAtOnce, LeavesOutAReadAPageCallTookAndOneAWriteMadeStale) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  EXPECT_NE(from_ahead(ahead, call("fs.read_dir", data.at("canvases"))), std::nullopt);
  ahead.forget(data.at("canvases/Second/.pellory/cards/b.json"));
  TakeAllSeen seen;
  ahead.take_all(seen.done());
  Taken expected = direct_first_reads(data);
  expected.erase(taken_key("fs.read_dir", data.at("canvases")));
  expected.erase(taken_key("fs.read_folder_texts", cards_of(data, "Second"), ".json"));
  EXPECT_EQ(seen.taken, expected);
}

// A take that comes while the reads run is answered when they end, without what a write that
// came meanwhile made stale.
TEST(ReadsAheadTakenAtOnce, WaitsForTheReadsUnderWayAndDropsWhatAWriteMeanwhileMadeStale) {
  DataFolderFixture data;
  const std::string cards_key = read_key("fs.read_folder_texts", cards_of(data, "Second"), ".json");
  TakeAllSeen seen;
  ReadsAhead* self = nullptr;
  ReadsAhead ahead(
      [&](const std::string& key) {
        if (key != cards_key) return;
        self->take_all(seen.done());
        EXPECT_FALSE(seen.taken.has_value()) << "answered before the reads ended";
        self->forget(data.at("pellory.json"));
      },
      an_hour_later());
  self = &ahead;
  ahead.read_first(data.scope, data.root());
  Taken expected = direct_first_reads(data);
  expected.erase(taken_key("fs.read_text_file", data.at("pellory.json")));
  EXPECT_EQ(seen.taken, expected);
}

TEST(ReadsAheadTakenAtOnce, WaitsFromTheAnnouncedStartAndGetsNoneWhenTheReadsAreCalledOff) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.starting();
  TakeAllSeen seen;
  ahead.take_all(seen.done());
  EXPECT_FALSE(seen.taken.has_value()) << "answered before the reads began";
  ahead.forget_all();  // the folder changed: nothing is read any more
  EXPECT_EQ(seen.taken, Taken{});
  ahead.read_first(data.scope, data.root());
  TakeAllSeen later;
  ahead.take_all(later.done());
  EXPECT_EQ(later.taken, Taken{});
}

TEST(ReadsAheadTakenAtOnce, AnswersNoneAtOnceWhereNoReadsWereMade) {
  ReadsAhead ahead({}, an_hour_later());
  TakeAllSeen seen;
  ahead.take_all(seen.done());
  EXPECT_EQ(seen.taken, Taken{});
}

// The page's command: the folder's status and every read in one JSON answer, each read's
// answer the very value a call would get.
class TakeReadsCommand {
 public:
  explicit TakeReadsCommand(const ReadScope& scope, ReadsAhead* ahead, FolderStatus status) {
    const auto in_place = [](std::function<void()> work) { work(); };
    for (auto& command : plugin_calls({scope, opener_, in_place, in_place, ahead, status})) {
      if (command.name == "fs.take_reads_ahead") take_ = std::move(command.call);
    }
  }

  // The answer, parsed as the page parses it; none while it waits.
  std::optional<json> call() {
    auto reply = std::make_shared<KeptReply>();
    Call made;
    made.command = "fs.take_reads_ahead";
    made.window_label = "main";
    take_(made, reply);
    if (!reply->answer) return std::nullopt;
    return json::parse(*reply->answer);
  }

 private:
  class NoOpener final : public SystemOpener {
    void open_url(std::string_view, Done done) override { done({}); }
    void reveal(const fs::path&, Done done) override { done({}); }
    void open(const fs::path&, Done done) override { done({}); }
  } opener_;
  PluginCall take_;
};

TEST(ReadsAheadTakenAtOnce, TheCommandAnswersTheStatusAndEveryReadAsTheCallsWouldGetThem) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.read_first(data.scope, data.root());
  const nlohmann::ordered_json status = {{"path", data.root().string()}, {"isDefault", true}};
  TakeReadsCommand command(data.scope, &ahead,
                           [&]() -> Result<nlohmann::ordered_json> { return status; });
  const auto answer = command.call();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["dataFolder"], json({{"answer", json(status)}}));
  Taken taken;
  for (const json& read : (*answer)["reads"]) {
    const std::string key = taken_key(read["command"], read["path"], read["suffix"]);
    taken[key] = read.contains("answer") ? encode(nlohmann::ordered_json(read["answer"]))
                                         : "error: " + read["error"].get<std::string>();
  }
  // Each value, encoded again, is the text a direct call answers.
  EXPECT_EQ(taken, direct_first_reads(data));
  EXPECT_EQ(command.call().value()["reads"], json::array()) << "served twice";
}

TEST(ReadsAheadTakenAtOnce, TheCommandForAFolderWithAProblemAnswersItsStatusAlone) {
  DataFolderFixture data;
  ReadsAhead ahead({}, an_hour_later());
  ahead.forget_all();  // as the setup step does for a folder with a problem
  TakeReadsCommand with_problem(data.scope, &ahead, []() -> Result<nlohmann::ordered_json> {
    return nlohmann::ordered_json{{"path", "/gone"}, {"problem", "missing"}};
  });
  EXPECT_EQ(with_problem.call(),
            json({{"dataFolder", {{"answer", {{"path", "/gone"}, {"problem", "missing"}}}}},
                  {"reads", json::array()}}));
  TakeReadsCommand refused(data.scope, &ahead, []() -> Result<nlohmann::ordered_json> {
    return fail("the record could not be read");
  });
  EXPECT_EQ(refused.call().value()["dataFolder"],
            json({{"error", "the record could not be read"}}));
  TakeReadsCommand without_status(data.scope, nullptr, {});
  EXPECT_EQ(without_status.call(), json({{"reads", json::array()}}));
}

TEST(ReadsAhead, TheFirstCanvasIsTheLastOpenedElseTheEarliestMade) {
  const auto text = [](const std::string& value) { return Result<json>(json(value)); };
  const auto meta = [&](const std::string& id, const std::string& created) {
    return text(json{{"id", id}, {"title", id}, {"createdAt", created}}.dump());
  };
  const std::vector<std::pair<std::string, Result<json>>> canvases = {
      {"A", meta("A", "2025")}, {"B", meta("B", "2023")}, {"C", text("not json")}};
  EXPECT_EQ(first_canvas(text(R"({"lastOpenedCanvasId":"A"})"), canvases), "A");
  EXPECT_EQ(first_canvas(text(R"({"lastOpenedCanvasId":"C"})"), canvases), "B");
  EXPECT_EQ(first_canvas(text("{}"), canvases), "B");
  EXPECT_EQ(first_canvas(fail("No such file or directory (os error 2)"), canvases), "B");
  EXPECT_EQ(first_canvas(text("{}"), {{"C", text("not json")}}), std::nullopt);
}

// The page's call through the plug-in's own handler: from the read made ahead when it may be
// served, else from the disk.
std::string page_call(const ReadScope& scope, ReadsAhead& ahead, const Call& c) {
  class NoOpener final : public SystemOpener {
    void open_url(std::string_view, Done done) override { done({}); }
    void reveal(const fs::path&, Done done) override { done({}); }
    void open(const fs::path&, Done done) override { done({}); }
  } opener;
  const auto in_place = [](std::function<void()> work) { work(); };
  auto reply = std::make_shared<KeptReply>();
  for (auto& command : plugin_calls({scope, opener, in_place, in_place, &ahead, {}})) {
    if (command.name == c.command) command.call(c, reply);
  }
  EXPECT_TRUE(reply->answer.has_value()) << c.args.dump();
  return reply->answer.value_or("");
}

// Rewrites the file in place (the same file, the same size) once the file system's clock has
// moved past its last change, so that its change time says it changed: a change within the
// same tick is what the margin for recent changes is for.
void rewrite_in_place(const fs::path& path, const std::string& text) {
  const auto before = platform::path_facts(path).value.changed_ns;
  do {
    testing::write_file(path, text);
  } while (platform::path_facts(path).value.changed_ns == before);
}

// Another program changes the data folder between the read made ahead and the page's call (a
// sync tool, an editor): the changed read is left to the disk, which answers the new bytes;
// the others are still served ahead, one call at a time or all at once.
TEST(ReadsAheadBesideOtherWriters, AReadWhoseFilesChangedAfterItIsReadFromTheDisk) {
  const auto cards_call = [](const DataFolderFixture& data) {
    return call("fs.read_folder_texts", cards_of(data, "Second"), ".json");
  };
  const auto manifest_call = [](const DataFolderFixture& data) {
    return call("fs.read_text_file", data.at("pellory.json"));
  };
  const auto cards_file = [](const DataFolderFixture& data, const std::string& name) {
    return data.root() / "canvases/Second/.pellory/cards" / name;
  };
  const struct {
    const char* change;
    std::function<void(DataFolderFixture&)> make;
    std::function<Call(const DataFolderFixture&)> changed;
    std::function<Call(const DataFolderFixture&)> unchanged;
  } cases[] = {
      {"a card replaced by a rename",
       [&](DataFolderFixture& data) {
         testing::write_file(cards_file(data, ".b.json.new"), R"({"id":"b","title":"new"})");
         fs::rename(cards_file(data, ".b.json.new"), cards_file(data, "b.json"));
       },
       cards_call, manifest_call},
      {"a card rewritten in place at the same size",
       [&](DataFolderFixture& data) {
         rewrite_in_place(cards_file(data, "b.json"), R"({"id":"B"})");
       },
       cards_call, manifest_call},
      {"a card added",
       [&](DataFolderFixture& data) { data.write("canvases/Second/.pellory/cards/d.json", "{}"); },
       cards_call, manifest_call},
      {"a card removed", [&](DataFolderFixture& data) { fs::remove(cards_file(data, "c.json")); },
       cards_call, manifest_call},
      {"the manifest rewritten",
       [](DataFolderFixture& data) {
         data.write("pellory.json", R"({"lastOpenedCanvasId":"First"})");
       },
       manifest_call, cards_call},
      {"a missing record made",
       [](DataFolderFixture& data) { data.write("canvases/Second/.pellory/ink.json", "{}"); },
       [](const DataFolderFixture& data) {
         return call("fs.read_text_file", data.at("canvases/Second/.pellory/ink.json"));
       },
       cards_call},
      {"a canvas added",
       [](DataFolderFixture& data) { fs::create_directories(data.root() / "canvases/Third"); },
       [](const DataFolderFixture& data) { return call("fs.read_dir", data.at("canvases")); },
       cards_call},
  };
  for (const auto& c : cases) {
    DataFolderFixture data;
    ReadsAhead ahead({}, an_hour_later());
    ahead.read_first(data.scope, data.root());
    c.make(data);
    const Call changed = c.changed(data);
    EXPECT_EQ(page_call(data.scope, ahead, changed), direct(data.scope, changed)) << c.change;
    EXPECT_EQ(from_ahead(ahead, c.unchanged(data)), direct(data.scope, c.unchanged(data)))
        << c.change << ": an unchanged read is still served ahead";

    DataFolderFixture again;
    ReadsAhead all_at_once({}, an_hour_later());
    all_at_once.read_first(again.scope, again.root());
    c.make(again);
    TakeAllSeen seen;
    all_at_once.take_all(seen.done());
    Taken expected = direct_first_reads(again);
    const Call left_out = c.changed(again);
    const auto suffix = left_out.args.find("suffix");
    expected.erase(taken_key(left_out.command, left_out.args["path"],
                             suffix == left_out.args.end() ? "" : suffix->get<std::string>()));
    EXPECT_EQ(seen.taken, expected) << c.change;
  }
}

TEST(ReadsAheadBesideOtherWriters, FilesChangedJustBeforeTheirReadAreLeftToTheDisk) {
  // Read at the moment the fixture's files were written, however long writing them took.
  const std::int64_t written_at = system_stamp_clock()();
  DataFolderFixture data;
  ReadsAhead ahead({}, [written_at] { return written_at; });
  ahead.read_first(data.scope, data.root());
  for (const Call& c : first_read_calls(data)) {
    // A missing file has no change to vouch for: its failure is served.
    const bool missing = c.args["path"] == data.at("canvases/Second/.pellory/ink.json");
    EXPECT_EQ(from_ahead(ahead, c).has_value(), missing) << c.args.dump();
  }
}

TEST(ReadsAheadBesideOtherWriters, AChangeIsRecentWithinTheMarginOfItsFileSystemsClock) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  constexpr std::int64_t kMs = 1'000'000;
  const std::int64_t precise = 1'700'000'000 * kSecond + 123'456'789;  // a time in nanoseconds
  const std::int64_t whole = 1'700'000'000 * kSecond;                  // whole seconds kept
  const struct {
    std::int64_t changed;
    std::int64_t now;
    bool recent;
  } cases[] = {
      {precise, precise, true},
      {precise, precise + 49 * kMs, true},
      {precise, precise + 51 * kMs, false},
      {whole, whole + 1999 * kMs, true},
      {whole, whole + 2001 * kMs, false},
      {precise, precise - kSecond, true},  // a clock set back: changed "after" the stamp
  };
  for (const auto& c : cases) {
    EntryStamp entry;
    entry.changed_ns = c.changed;
    EXPECT_EQ(changed_recently(entry, c.now), c.recent) << c.changed << " at " << c.now;
  }
  EntryStamp missing;
  missing.error = ENOENT;
  EXPECT_FALSE(changed_recently(missing, 0));
}

}  // namespace
}  // namespace pellory::shell::plugins
