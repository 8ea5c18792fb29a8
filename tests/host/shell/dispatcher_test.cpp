/*
 * Exercises the dispatcher's commands through a command registry, against real files under a
 * temporary directory. The fixture wires the dispatcher to simple doubles for the picker, opener,
 * page capture and measuring, and registers its commands; call() then sends one command from a
 * named window and returns the reply, which records value, error and answering thread. Main-thread
 * commands have answered when call() returns, while pooled ones must be waited for before their
 * result or files are read. Held articles, reads made ahead and offered files are set up directly,
 * then observed through commands.
 */
#include "program/dispatcher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "agent/framing.hpp"
#include "agent/kept_answer.hpp"
#include "plugins/local_http_server.hpp"
#include "storage/data_writes.hpp"
#include "support.hpp"
#include "temp_folder.hpp"

namespace pellory {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::call_of;
using shell::testing::FakeApp;
using shell::testing::RecordingReply;
namespace testing = pellory::testing;

// Puts both standard folders under one given root, so the tests work inside their temporary folder
// and not in the user's own documents.
class Folders final : public StandardFolders {
 public:
  explicit Folders(fs::path root) : root_(std::move(root)) {}
  Result<fs::path> documents() const override { return root_ / "Documents"; }
  Result<fs::path> app_local_data() const override { return root_ / "app"; }

 private:
  fs::path root_;
};

class AllowAll final : public data_folder::AccessScope {
 public:
  Result<void> allow(const fs::path&) override { return {}; }
};

// Answers at once, on the thread that asked, with an empty optional: no folder was picked, which
// is a result and not an error.
class NoPicker final : public data_folder::FolderPicker {
 public:
  void pick_folder(std::string_view, std::string_view, const std::optional<fs::path>&,
                   Done done) override {
    done(std::optional<fs::path>{});
  }
};

// Reports success for each request without opening anything, so that running the tests starts no
// other program.
class NoOpener final : public data_folder::Opener {
 public:
  void open_url(std::string_view, Done done) override { done({}); }
  void reveal(const fs::path&, Done done) override { done({}); }
  void open(const fs::path&, Done done) override { done({}); }
};

class NoProgress final : public data_folder::ProgressEvents {
 public:
  void send(const data_folder::Progress&) override {}
};

// Member order matters here: the dispatcher is given references and pointers to the members
// declared above it. They are built before it and, since destruction runs in reverse, outlive it.
// A new dependency has to be declared above the dispatcher too.
class DispatcherTest : public ::testing::Test {
 protected:
  // The folder is created before the state is placed on it, and the commands are registered last,
  // when everything they reach has been built.
  DispatcherTest() {
    fs::create_directories(root());
    state.place(root());
    for (auto& command : dispatcher.commands())
      registry.add_program_command(std::move(command));
  }

  // Lies under the documents folder that Folders reports. The temporary folder itself is one level
  // further out, so a test can also put files outside the data folder.
  fs::path root() const { return temp.path() / "Documents" / "Pellory"; }

  // The reply may still be unanswered on return. For a command that runs on a pool, call wait()
  // before reading value, error or thread; a main-thread command needs no wait.
  std::shared_ptr<RecordingReply> call(const std::string& command, const std::string& window,
                                       json args = json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    registry.handle(app, call_of(command, window, std::move(args)), reply);
    return reply;
  }

  testing::TempFolder temp;
  Folders folders{temp.path()};
  AllowAll scope;
  data_folder::DataFolder state;
  NoPicker picker;
  NoOpener opener;
  NoProgress progress;
  int quits = 0;
  shell::WorkPools pools;
  // Messages sent out through the connections are dropped; the agent test looks only at the reply.
  agent::Connections connections{[](std::string_view, json) {}};
  capture::HeldArticles held;
  // Its files are written just before it reads them: it takes them for long since written, so
  // that only the writes through the dispatcher decide what it serves.
  shell::plugins::ReadsAhead reads_ahead{
      {}, [] {
        // The stamp is in nanoseconds, so the hour adds 3,600,000,000,000 to the system clock's
        // reading.
        return shell::plugins::system_stamp_clock()() +
               std::chrono::nanoseconds(std::chrono::hours(1)).count();
      }};
  Dispatcher dispatcher{DispatcherDeps{
      .data_folder = data_folder::Context{state, folders, data_folder::Grants{scope, scope}},
      .pools = pools,
      .picker = picker,
      .opener = opener,
      .progress = progress,
      .quit = [this] { ++quits; },
      .restart = [] {},
      .capture_page =
          [](shell::Application&, const std::string& url, capture::Reading reading,
             std::optional<std::string> html, shell::ReplyPtr reply) {
            // Echoes the request, so a test can tell from the answer which address and reading the
            // dispatcher passed on. The html key appears only when a text was handed over, as
            // after a fetch.
            json answer{{"url", url}, {"article", reading == capture::Reading::kArticle}};
            if (html) answer["html"] = *html;
            reply->ok(answer);
          },
      .measure_document =
          [](measuring::MeasureRequest request, shell::ReplyPtr reply) {
            // Answers within the call with the same three keys the page sent, so a request that
            // passes the checks comes back equal to its arguments.
            reply->ok({{"path", request.path},
                       {"type", request.type},
                       {"what", measuring::want_name(request.want)}});
          },
      .prepare_measuring = {},
      .reader_documents = {},
      .agent = connections,
      .held_articles = &held,
      .reads_ahead = &reads_ahead,
  }};
  shell::CommandRegistry registry;
  FakeApp app;
};

TEST(DispatcherRoutes, EveryCommandHasItsThread) {
  // An empty optional means that the route table does not know the name. The last row pins that
  // for update_status, so a route added for it would fail here.
  const std::pair<const char*, std::optional<Runs>> cases[] = {
      {"quit", Runs::kMainThread},
      {"restart", Runs::kMainThread},
      {"data_folder", Runs::kMainThread},
      {"use_default_data_folder", Runs::kMainThread},
      {"read_app_local_file", Runs::kMainThread},
      {"offered_files", Runs::kMainThread},
      {"import_offered_file", Runs::kLongCopy},
      {"choose_data_folder", Runs::kCallback},
      {"reveal_in_data_folder", Runs::kCallback},
      {"apply_data_folder_choice", Runs::kLongCopy},
      {"write_data_text", Runs::kOrdered},
      {"write_data_bytes", Runs::kOrdered},
      {"capture_page", Runs::kNetwork},
      {"capture_article", Runs::kNetwork},
      {"fetch_article", Runs::kNetwork},
      {"write_captured_article", Runs::kOrdered},
      {"measure_document", Runs::kMainThread},
      {"agent_clients", Runs::kFileWork},
      {"update_status", std::nullopt},
  };
  for (const auto& [name, runs] : cases)
    EXPECT_EQ(runs_of(name), runs) << name;
}

TEST_F(DispatcherTest, EveryCommandIsInTheRouteTableAndRunsWhereItSays) {
  // Guards the other direction from the table above: a command that the dispatcher offers without
  // a route fails here by name.
  for (const auto& command : dispatcher.commands())
    EXPECT_TRUE(runs_of(command.name).has_value()) << command.name;

  // The picker answers from its callback; the verdict on the folder reads files off the thread.
  auto choice = call("choose_data_folder", "main");
  choice->wait();
  // NoPicker answers on the thread that asked, so a different thread here shows that the work
  // after the callback was handed on. Only that handing on is checked, not the folder verdict
  // itself.
  EXPECT_NE(choice->thread, std::this_thread::get_id());
  EXPECT_FALSE(choice->error) << *choice->error;
}

TEST_F(DispatcherTest, CapturesTakeTheirAddressOffTheCallingThread) {
  // Both commands reach the same capture function and differ in the reading they ask for, which
  // the echo shows as `article` false or true.
  for (const auto& [command, article] :
       {std::pair{"capture_page", false}, std::pair{"capture_article", true}}) {
    // Without a url the command must still answer, with an error; the capture double is written to
    // answer only with a value, so the error comes from before it.
    auto missing = call(command, "card-1");
    missing->wait();
    EXPECT_TRUE(missing->error) << command;
    auto capture = call(command, "card-1", {{"url", "https://example.org/"}});
    capture->wait();
    EXPECT_EQ(capture->value, json({{"url", "https://example.org/"}, {"article", article}}))
        << command;
    EXPECT_NE(capture->thread, std::this_thread::get_id());
  }
}

TEST_F(DispatcherTest, MeasuringTakesTheMainWindowsWellFormedRequestsOnly) {
  const json pdf{{"path", "canvases/My canvas/Files/a.pdf"}, {"type", "pdf"}, {"what", "preview"}};
  // No wait is needed: the command runs on the main thread and the double answers within the call.
  auto measured = call("measure_document", "main", pdf);
  EXPECT_EQ(measured->value, pdf);
  for (const char* type : {"epub", "document", "text", "audio", "video"}) {
    const json file{{"path", "canvases/My canvas/Files/a"}, {"type", type}, {"what", "resolution"}};
    EXPECT_EQ(call("measure_document", "main", file)->value, file) << type;
  }

  // The second path climbs one step too many: the first `..` cancels `canvases`, the second leaves
  // the data folder. The NUL case passes its length of 6, since a plain literal would end at the
  // NUL and arrive as "a"; the message shows that byte as a visible \0. In the later rows the path
  // is good, so only the type or the wanted measure can be refused.
  const std::pair<json, std::string> refusals[] = {
      {{{"path", "/etc/passwd"}, {"type", "pdf"}, {"what", "resolution"}},
       "not a path relative to the data folder: /etc/passwd"},
      {{{"path", "canvases/../../x.pdf"}, {"type", "pdf"}, {"what", "resolution"}},
       "not a path relative to the data folder: canvases/../../x.pdf"},
      {{{"path", std::string("a\0.pdf", 6)}, {"type", "pdf"}, {"what", "resolution"}},
       "the path holds a NUL byte: a\\0.pdf"},
      {{{"path", "a.zip"}, {"type", "archive"}, {"what", "resolution"}},
       "only documents, text files and recordings are measured by the host, not archive"},
      {{{"path", "a.mp3"}, {"type", "audio"}, {"what", "preview"}},
       "only a PDF has a first-page preview"},
      {{{"path", "a.epub"}, {"type", "epub"}, {"what", "preview"}},
       "only a PDF has a first-page preview"},
      {{{"path", "a.pdf"}, {"type", "pdf"}, {"what", "pages"}},
       "a document is measured for its \"resolution\" or its \"preview\", not pages"},
  };
  for (const auto& [args, reason] : refusals) {
    EXPECT_EQ(call("measure_document", "main", args)->error, reason) << args.dump();
  }
  // The same request succeeded above from the main window, so only the window label can cause this
  // refusal.
  EXPECT_EQ(call("measure_document", "card-1", pdf)->error,
            "only the main window measures documents");
}

TEST_F(DispatcherTest, AFetchedPageIsReadAsAnArticleWithItsFinalAddress) {
  testing::LocalHttpServer server;
  // /moved leads to /page, so a fetch that follows the redirect ends at another address than it
  // was given. The answer must carry that last address, as the url passed on with the text.
  server.add_route("/page", "200 OK", "<p>fetched</p>", "Content-Type: text/html\r\n");
  server.add_route("/moved", "302 Found", "", "Location: /page\r\n");
  const json headers{{"User-Agent", "Probe/1"}};

  auto read = call("fetch_article", "main", {{"url", server.url("/moved")}, {"headers", headers}});
  read->wait();
  EXPECT_EQ(read->value,
            json({{"url", server.url("/page")}, {"article", true}, {"html", "<p>fetched</p>"}}));
  EXPECT_NE(read->thread, std::this_thread::get_id());

  // Each row fails at a different point: no route is registered for /missing, so the server's
  // status is refused; the file address is refused for its scheme; and the header name is invalid
  // because it holds a space.
  const std::pair<json, std::string> refusals[] = {
      {{{"url", server.url("/missing")}, {"headers", headers}}, "The page answered HTTP 404"},
      {{{"url", "file:///etc/hostname"}, {"headers", headers}},
       "the address is not allowed: file:///etc/hostname"},
      {{{"url", server.url("/page")}, {"headers", {{"Bad Name", "x"}}}},
       "invalid request header: Bad Name"},
  };
  for (const auto& [args, reason] : refusals) {
    auto refused = call("fetch_article", "main", args);
    refused->wait();
    EXPECT_EQ(refused->error, reason) << args.dump();
  }
  // Web requests are the main window's.
  auto elsewhere =
      call("fetch_article", "card-1", {{"url", server.url("/page")}, {"headers", headers}});
  elsewhere->wait();
  EXPECT_EQ(elsewhere->error, "only the main window fetches pages");
  // Leaving out the headers altogether is an error as well. Its wording is not pinned here, only
  // that the call is refused.
  auto untyped = call("fetch_article", "main", {{"url", server.url("/page")}});
  untyped->wait();
  EXPECT_TRUE(untyped->error);
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeTheCallReturns) {
  auto status = call("data_folder", "card-1");
  ASSERT_TRUE(status->answered());
  EXPECT_EQ(status->thread, std::this_thread::get_id());
  // The order is checked in the text that was sent, because a parsed nlohmann::json object sorts
  // its keys and would hide it. Position 1 is right after the opening brace, so "path" has to be
  // the first key.
  EXPECT_EQ((*status->value)["path"], root().string());
  // The page reads the fields in their documented order.
  EXPECT_EQ(status->sent.find("\"path\""), 1U);
  EXPECT_LT(status->sent.find("\"isDefault\""), status->sent.find("\"problem\""));
  EXPECT_LT(status->sent.find("\"problem\""), status->sent.find("\"leftBehind\""));

  auto missing = call("read_app_local_file", "pad-focus", {{"name", "pop-outs.json"}});
  ASSERT_TRUE(missing->answered());
  // A file that does not exist is answered with null and not with an error, so the page can tell
  // "nothing stored yet" from a failed read.
  EXPECT_EQ(missing->value, json(nullptr));

  auto quit = call("quit", "card-1");
  EXPECT_TRUE(quit->answered());
  EXPECT_EQ(quits, 1);
}

TEST_F(DispatcherTest, WritesRunOffTheCallingThreadAndKeepTheMainWindowRule) {
  const fs::path file = root() / "a.md";
  // Both calls are sent before either is waited for. The refusal from card-1 must not keep the
  // main window's write from being done.
  auto refused = call("write_data_text", "card-1", {{"path", file.string()}, {"text", "x"}});
  auto written = call("write_data_text", "main", {{"path", file.string()}, {"text", "hello"}});
  refused->wait();
  written->wait();
  EXPECT_EQ(refused->error, "only the main window writes to the data folder");
  EXPECT_NE(written->thread, std::this_thread::get_id());
  EXPECT_EQ(written->value, json(nullptr));
  // The file is read only after wait() has returned, since the write happens on another thread.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
}

// The reads made before the page asked never outlive a write that makes them stale.
TEST_F(DispatcherTest, AWriteOrARemovalDropsTheReadsMadeAheadThatItMakesStale) {
  testing::write_file(root() / "pellory.json", "{}");
  testing::write_file(root() / "canvases" / "A" / ".pellory" / "canvas.json",
                      R"({"id":"A","title":"A","createdAt":"2025"})");
  // The reads made ahead are limited to what a scope allows, so the root has to be allowed before
  // read_first can take anything from it.
  shell::plugins::ReadScope read_scope;
  ASSERT_TRUE(read_scope.allow(root()));
  const std::string manifest = (root() / "pellory.json").string();
  const std::string canvases = (root() / "canvases").string();
  const std::string record = (root() / "canvases" / "A" / ".pellory" / "canvas.json").string();
  // Tells whether a read made ahead could serve this call. The reply is thrown away, as only the
  // yes or no matters here.
  const auto ahead = [&](const std::string& command, const std::string& path) {
    return reads_ahead.answer(call_of(command, "main", {{"path", path}}),
                              std::make_shared<RecordingReply>());
  };
  reads_ahead.read_first(read_scope, root().string());
  // The text written equals the one already there, so the drop must follow from the write and not
  // from a difference in contents. The listing of canvases has nothing to do with this file and
  // stays.
  call("write_data_text", "main", {{"path", manifest}, {"text", "{}"}})->wait();
  EXPECT_FALSE(ahead("fs.read_text_file", manifest));
  EXPECT_TRUE(ahead("fs.read_dir", canvases));

  reads_ahead.read_first(read_scope, root().string());
  // Removing a folder reaches both ways: the listing of its parent is stale because an entry is
  // gone, and the record is stale because it lay inside. The manifest beside them is untouched and
  // can still be served.
  call("remove_data_path", "main", {{"path", (root() / "canvases" / "A").string()}})->wait();
  EXPECT_FALSE(ahead("fs.read_dir", canvases));
  EXPECT_FALSE(ahead("fs.read_text_file", record));
  EXPECT_TRUE(ahead("fs.read_text_file", manifest));

  // A move drops what was read where the entry was; a removal of a file, what was read of it.
  reads_ahead.read_first(read_scope, root().string());
  call("move_data_path", "main", {{"from", record}, {"path", record + ".damaged"}})->wait();
  EXPECT_FALSE(ahead("fs.read_text_file", record));
  EXPECT_TRUE(ahead("fs.read_text_file", manifest));
  reads_ahead.read_first(read_scope, root().string());
  call("remove_data_file", "main", {{"path", manifest}})->wait();
  EXPECT_FALSE(ahead("fs.read_text_file", manifest));
  EXPECT_TRUE(ahead("fs.read_dir", canvases));

  reads_ahead.read_first(read_scope, root().string());
  call("use_default_data_folder", "main");
  EXPECT_FALSE(ahead("fs.read_text_file", manifest));
}

// A card's file moves only as a plain file and its page's folder only as a folder, whatever
// the page's record names; a move that names no kind takes any entry, as before.
TEST_F(DispatcherTest, AMoveTakesOnlyTheKindOfEntryThePageNames) {
  const fs::path notes = root() / "canvases" / "A" / "Notes";
  testing::write_file(notes / "mine.md", "the user's");
  // Gives back the error text, or "moved" when there is none. Without a value the `entry` key is
  // left out of the call altogether, which is not the same as sending a null.
  const auto move = [&](const fs::path& from, const fs::path& to,
                        std::optional<std::string> entry) {
    json args = {{"from", from.string()}, {"path", to.string()}};
    if (entry) args["entry"] = *entry;
    auto reply = call("move_data_path", "main", args);
    reply->wait();
    return reply->error.value_or("moved");
  };
  const fs::path stash = root() / "canvases" / "A" / ".pellory" / "trash" / "k";
  // Notes is a folder, so asking for a file is refused with its path in the message. The next call
  // names neither kind and fails as an ill-typed argument instead.
  EXPECT_EQ(move(notes, stash / "Notes", "file"),
            std::string(storage::kNotFileMovedText) + notes.string());
  EXPECT_EQ(move(notes, stash / "Notes", "anything"),
            shell::ill_typed_argument_text("move_data_path", "entry", R"("file" or "folder")"));
  // Read after both refusals, to show that neither moved anything before answering.
  EXPECT_EQ(testing::read_file(notes / "mine.md"), "the user's");
  // stash / "Notes" does not exist yet, so this move also depends on the missing parent folders
  // being made.
  EXPECT_EQ(move(notes / "mine.md", stash / "Notes" / "mine.md", "file"), "moved");
  const fs::path kept = root() / "canvases" / "A" / "Kept";
  // The stashed Notes is a folder now, created by the move above. With no kind named it is taken
  // whole, with mine.md inside.
  EXPECT_EQ(move(stash / "Notes", kept, std::nullopt), "moved");
  EXPECT_EQ(testing::read_file(kept / "mine.md"), "the user's");
}

TEST_F(DispatcherTest, AHeldArticleIsWrittenOnceThroughTheDataFolderRules) {
  const std::string mark = "pellory-image-" + std::string(32, 'c');
  // Holds a fresh text with one image and returns its id. The mark followed by -1- is the place of
  // the first image, so writing with the name 1.png turns "a <mark>-1- b" into "a 1.png b".
  const auto hold = [&] {
    return held.hold({"a " + mark + "-1- b", mark, {"https://a.test/i.png"}}).value();
  };
  // The names are passed as JSON and not as a list of strings, so that a test can also send an
  // empty list or a wrong type.
  const auto write = [&](const std::string& window, const std::string& capture,
                         const fs::path& file, json names) {
    auto reply = call("write_captured_article", window,
                      {{"capture", capture}, {"path", file.string()}, {"names", std::move(names)}});
    reply->wait();
    return reply->error.value_or("written");
  };
  const fs::path file = root() / "Pages" / "A" / "page.md";

  // Each refusal takes the text with it: the page cannot try again with the same id.
  struct Case {
    std::string window;
    fs::path file;
    json names;
    std::string answer;
  };
  // One image is held, so one name is expected: the third row has a name that would climb out of
  // the page's folder, the fourth has no names at all. An empty answer means that any refusal will
  // do, as for the path outside the data folder.
  const Case refused[] = {
      {"card-1", file, {"1.png"}, "only the main window writes to the data folder"},
      {"main", temp.path() / "outside.md", {"1.png"}, ""},
      {"main", file, {"../1.png"}, std::string(capture::kBadImageNameText) + "../1.png"},
      {"main", file, json::array(), std::string(capture::kImageNamesCountText)},
  };
  for (const auto& c : refused) {
    // Held anew for each row, because the refused write uses up the id.
    const std::string capture = hold();
    const std::string answer = write(c.window, capture, c.file, c.names);
    EXPECT_NE(answer, "written") << c.names.dump();
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer);
    }
    // The second try has the right window, path and names, so it would succeed if the text were
    // still held.
    EXPECT_EQ(write("main", capture, file, {"1.png"}), capture::kUnknownCaptureText);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(temp.path() / "outside.md"));
  // The count is right here, one name for one image, but the name is a number. It is answered with
  // the same text as a wrong count.
  auto bad_names = call("write_captured_article", "main",
                        {{"capture", hold()}, {"path", file.string()}, {"names", {1}}});
  bad_names->wait();
  EXPECT_EQ(bad_names->error, capture::kImageNamesCountText);

  EXPECT_EQ(write("main", hold(), file, {"1.png"}), "written");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a 1.png b");
}

// Only a file the user offered the main window is copied, by its id, to a free data-folder
// path, and the page hears how far the copy is.
TEST_F(DispatcherTest, AnOfferedFileIsCopiedOnlyByItsIdForTheMainWindow) {
  // Both files lie outside the data folder, where the page cannot name them by path; the import
  // takes only an id and a destination.
  const fs::path talk = temp.path() / "elsewhere" / "talk.mp4";
  const fs::path other = temp.path() / "elsewhere" / "other.mp4";
  testing::write_file(talk, "a recording");
  testing::write_file(other, "another recording");
  app.offered.offer("main", {talk});
  app.offered.offer("card-1", {other});
  // The listener is registered before the import, so that the progress messages checked below are
  // delivered to the window.
  app.event_listeners.listen("main", "file-import-progress");

  auto listed = call("offered_files", "main");
  ASSERT_TRUE(listed->answered());
  ASSERT_EQ(listed->value->size(), 1u);
  EXPECT_EQ((*listed->value)[0]["name"], "talk.mp4");
  // "a recording" is 11 bytes long, and the same number returns in the progress message as copied
  // and total.
  EXPECT_EQ((*listed->value)[0]["size"], 11);
  const std::uint64_t id = (*listed->value)[0]["id"];
  // Listing hands the files over, so a second listing is empty. The id stays good for the import
  // below, which comes after it.
  EXPECT_EQ(*call("offered_files", "main")->value, json::array()) << "a drop's files, once";
  const std::uint64_t other_id = app.offered.of("card-1").front().id;

  const fs::path copy = root() / "canvases" / "c" / "Files" / "talk.mp4";
  const auto import = [&](const std::string& window, std::uint64_t which) {
    auto reply = call("import_offered_file", window, {{"id", which}, {"path", copy.string()}});
    reply->wait();
    return reply->error.value_or("copied");
  };
  EXPECT_EQ(import("card-1", other_id), "only the main window writes to the data folder");
  // An id offered to another window gets the same answer as one that was not offered, so the reply
  // does not reveal that the file exists elsewhere.
  EXPECT_EQ(import("main", other_id), "the file was not dropped on or chosen in this window");
  EXPECT_EQ(import("main", id + 100), "the file was not dropped on or chosen in this window");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(import("main", id), "copied");
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a recording");
  // The copy is removed first, so the next refusal can only come from the id being used up and not
  // from a file already at the destination.
  fs::remove(copy);
  EXPECT_EQ(import("main", id), shell::kCopiedOnceText) << "a drop's file is copied once";
  EXPECT_FALSE(fs::exists(copy));
  ASSERT_FALSE(app.delivered.empty());
  const auto& [window, message] = app.delivered.back();
  EXPECT_EQ(window, "main");
  EXPECT_EQ(message.payload,
            json({{"path", copy.string()}, {"copiedBytes", 11}, {"totalBytes", 11}}));

  // Dropped, then swapped for a link to a file the user never offered.
  const fs::path secret = temp.path() / "elsewhere" / "secret.txt";
  testing::write_file(secret, "not offered");
  // Offering the file again gives it a new id, since the first one has been spent.
  app.offered.offer("main", {talk});
  const std::uint64_t swapped = app.offered.of("main").front().id;
  fs::remove(talk);
  fs::create_symlink(secret, talk);
  // The path still leads to a readable file, but no longer to the one that was offered. The import
  // must notice that and copy nothing.
  EXPECT_EQ(import("main", swapped), storage::kReplacedText);
  EXPECT_FALSE(fs::exists(copy));
}

// An attachment becomes a card of its own through a copy within the data folder, on the
// long-copy pool, its progress told to the page as an offered file's is.
TEST_F(DispatcherTest, AFileOfTheDataFolderIsCopiedWithinItForTheMainWindow) {
  const fs::path attached = root() / "canvases" / "c" / "Attachments" / "Host" / "talk.mp4";
  const fs::path copy = root() / "canvases" / "c" / "Files" / "talk.mp4";
  testing::write_file(attached, "a recording");
  app.event_listeners.listen("main", "file-import-progress");
  // Sends the same copy each time, so the order of the three calls below matters: the first must
  // leave nothing behind, and the third must find the file made by the second.
  const auto copied = [&](const std::string& window) {
    auto reply =
        call("copy_data_file", window, {{"from", attached.string()}, {"path", copy.string()}});
    reply->wait();
    return reply->error.value_or("copied");
  };
  EXPECT_EQ(copied("card-1"), "only the main window writes to the data folder");
  EXPECT_EQ(copied("main"), "copied");
  // An existing file is not overwritten: the destination has to be free, and the system's own
  // reason is added to the message.
  EXPECT_EQ(copied("main"), "The file could not be copied: File exists");
  std::ifstream in(copy);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a recording");
  ASSERT_FALSE(app.delivered.empty());
  EXPECT_EQ(app.delivered.back().second.payload,
            json({{"path", copy.string()}, {"copiedBytes", 11}, {"totalBytes", 11}}));
}

TEST_F(DispatcherTest, ArgumentErrorsComeFirstAndNameTheKey) {
  // The `text` argument is left out. Although writes run on a pool, the reply is there when the
  // call returns, so the arguments are checked before any work is queued and the file is not
  // created.
  auto reply = call("append_data_text", "main", {{"path", (root() / "p.jsonl").string()}});
  ASSERT_TRUE(reply->answered());
  EXPECT_EQ(reply->error, "command append_data_text: argument `text` must be a string of at most " +
                              std::to_string(shell::kTextArgMaxBytes) + " bytes");
  EXPECT_FALSE(fs::exists(root() / "p.jsonl"));
}

TEST_F(DispatcherTest, AfterTheWritesCloseALateWriteIsAnsweredAndNotDone) {
  const fs::path file = root() / "late.md";
  auto first =
      call("write_data_text", "main", {{"path", (root() / "b.md").string()}, {"text", "b"}});
  // Waits up to ten seconds for the queued writes, and also closes the queue. The first write was
  // accepted before that and must have its answer by now.
  ASSERT_TRUE(dispatcher.wait_for_writes(std::chrono::seconds(10)));
  EXPECT_TRUE(first->answered());
  auto late = call("write_data_text", "main", {{"path", file.string()}, {"text", "x"}});
  // No wait here: a write refused after the close has to answer at once, or a page would be left
  // waiting during shutdown.
  ASSERT_TRUE(late->answered());
  EXPECT_EQ(late->error, shell::kShuttingDownText);
  EXPECT_FALSE(fs::exists(file));
}

// An answer to an agent comes as a byte call: the line is the body, as it is.
TEST_F(DispatcherTest, AnAgentAnswerNeedsItsConnectionAndALineOfText) {
  // An absent connection and an empty one are different cases, hence the optional. The headers
  // have a default, so only the rows about a kept end fill them in.
  struct Case {
    std::string name;
    std::optional<std::string> connection;
    std::string body;
    std::optional<std::string> error;  // none when the answer is taken
    std::map<std::string, std::string> headers = {};
  };
  const std::string bad_connection = "agent_reply needs the connection as a whole number";
  const std::string bad_line = "agent_reply needs a line of UTF-8 text of at most " +
                               std::to_string(agent::kMaxLineBytes) + " bytes";
  // The rows run in order on one fixture: "ab" with keep-from 1 keeps the end from "b" on under
  // the name k, which the following row then uses; j was never kept. "Ã" takes two bytes in UTF-8,
  // so an offset of 1 falls between them. The overlong row is one byte past the limit and made of
  // spaces, so that its length alone is at fault.
  const std::vector<Case> cases{
      {"taken", "7", R"({"id":1,"result":{"text":"\"a\"\n"}})", std::nullopt},
      {"no connection", std::nullopt, "{}", bad_connection},
      {"empty connection", "", "{}", bad_connection},
      {"negative connection", "-1", "{}", bad_connection},
      {"connection with more after it", "7x", "{}", bad_connection},
      {"not UTF-8", "7", "{\"a\":\"\xff\"}", bad_line},
      {"longer than a line may be", "7", std::string(agent::kMaxLineBytes + 1, ' '), bad_line},
      // The end of a long answer is handed over once and named in later answers.
      {"an end to keep", "7", "ab", std::nullopt, {{"keep", "k"}, {"keep-from", "1"}}},
      {"a lead for the kept end", "7", "c", std::nullopt, {{"kept", "k"}}},
      {"a lead for an end not kept",
       "7",
       "c",
       std::string(agent::kKeptEndGoneText),
       {{"kept", "j"}}},
      {"an end to keep from inside a character",
       "7",
       "Ã",
       std::string(agent::kBadKeepText),
       {{"keep", "k"}, {"keep-from", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand, because call() sends JSON arguments, while this command takes its body as
    // bytes and the rest from headers.
    shell::Call raw;
    raw.command = "agent_reply";
    raw.window_label = "main";
    raw.raw = true;
    // Copied byte by byte, so that the \xff of the bad row arrives unchanged.
    raw.body.assign(c.body.begin(), c.body.end());
    raw.headers = c.headers;
    if (c.connection) raw.headers["connection"] = *c.connection;
    auto reply = std::make_shared<RecordingReply>();
    registry.handle(app, std::move(raw), reply);
    // The assertion ends the test at the first unanswered row, since comparing its error would say
    // nothing: an unanswered reply has none, just like one that was taken.
    ASSERT_TRUE(reply->answered());
    EXPECT_EQ(reply->error, c.error);
  }
}

}  // namespace
}  // namespace pellory
