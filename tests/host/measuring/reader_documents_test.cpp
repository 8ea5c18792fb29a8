/*
 * Plays whole reading sessions against the service that keeps one document open per window. An
 * opening takes a view, reads the file off the main thread, then gives the page an order with a
 * session number and answers the window with a token; asks name that token and travel as numbered
 * orders. The test speaks for the page and the process through the view's sinks. Two queues stand
 * in for the threads: `off_main` holds openings and checks, and the manual clock holds timers and
 * returns to the main thread. A test therefore settles both before it looks at a result.
 */
#include "measuring/reader_documents.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "manual_clock.hpp"
#include "measuring/measured_answer.hpp"

namespace pellory::measuring {
namespace {

using namespace std::chrono_literals;
using Clock = ReaderDocuments::Clock;
using Says = DocumentMessage::Kind;
using nlohmann::json;

// Views whose pages and clock the test plays: each open view records the files it served and the
// orders it was given, and its sinks let the test speak for its page or end its process.
class FakeReadingViews final : public ReadingViews, public testing::ManualClock {
 public:
  // Stays in the list after its view is destroyed, so a test can read the orders of a view that
  // went and play its sinks late.
  struct Opened {
    MessageSink heard;
    EndSink ended;
    std::vector<json> orders;
    std::vector<std::uint64_t> file_sizes;
    std::optional<std::uint64_t> resident;
    bool open = true;
  };

  // Knows its record by index, and marks it closed when the service lets the view go.
  class View final : public ReadingView {
   public:
    View(FakeReadingViews& views, std::size_t at) : views_(views), at_(at) {}
    ~View() override { views_.opened[at_].open = false; }
    // The address is made from the view's index and its count of files, so each file has one of
    // its own: the second served by view 0 ends in `0-2`.
    std::string serve(JobFile file) override {
      views_.opened[at_].file_sizes.push_back(file.size);
      return "pellory://localhost/measured-file/" + std::to_string(at_) + "-" +
             std::to_string(views_.opened[at_].file_sizes.size());
    }
    // Parsed here, so that an order that is no JSON fails the test that gave it.
    void give(std::string order) override {
      views_.opened[at_].orders.push_back(json::parse(order));
    }
    std::optional<std::uint64_t> resident_bytes() const override {
      return views_.opened[at_].resident;
    }

   private:
    FakeReadingViews& views_;
    std::size_t at_;
  };

  // The memory size is copied from `resident_of_next` at this moment. A test has to set it before
  // the opening; a later change does not reach this view.
  Result<std::unique_ptr<ReadingView>> open(MessageSink heard, EndSink ended) override {
    opened.push_back(Opened{std::move(heard), std::move(ended), {}, {}, resident_of_next});
    return std::unique_ptr<ReadingView>(new View(*this, opened.size() - 1));
  }

  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    arm(delay, std::move(work));
  }

  std::size_t open_count() const {
    std::size_t count = 0;
    for (const auto& view : opened)
      count += view.open ? 1 : 0;
    return count;
  }

  // The session of the document the view was last told to open.
  std::uint64_t session(std::size_t view) const {
    // Goes backwards, so the latest opening counts when a warm view has read several documents. A
    // close does not clear it, so messages for a document just closed can still be made; 0 means
    // the view never opened one.
    for (auto order = opened[view].orders.rbegin(); order != opened[view].orders.rend(); ++order) {
      if ((*order)["order"] == "open") return (*order)["session"].get<std::uint64_t>();
    }
    return 0;
  }

  // Shows the service that the page is alive. Zero stands for the session last opened, so another
  // number is needed to play a stale or foreign page.
  void beat(std::size_t view, std::uint64_t of_session = 0) {
    DocumentMessage message;
    message.kind = Says::kBeat;
    message.session = of_session != 0 ? of_session : session(view);
    opened[view].heard(std::move(message));
  }

  // The page starts on ask `id`, which waited its turn until now.
  void start(std::size_t view, std::uint64_t id, std::uint64_t of_session = 0) {
    // Tells the service that this ask has left the page's queue, which is where its own time bound
    // begins.
    DocumentMessage message;
    message.kind = Says::kStarted;
    message.session = of_session != 0 ? of_session : session(view);
    message.id = id;
    opened[view].heard(std::move(message));
  }

  // Passes `time` in steps of a few seconds, the page beating at each.
  void pass_beating(std::size_t view, Clock::duration time) {
    // The beat comes before the time of each step, and the last step may be shorter: 12 s pass as
    // 5, 5 and 2. The page is thus never quiet for more than 5 s within a call.
    for (; time > Clock::duration::zero(); time -= 5s) {
      beat(view);
      pass(std::min<Clock::duration>(time, 5s));
    }
  }

  // Speaks for the latest session of the view. The text is a JSON answer when `ok` is set,
  // otherwise the reason of the failure.
  void answer(std::size_t view, std::uint64_t id, bool ok, std::string text) {
    opened[view].heard(DocumentMessage{Says::kAnswer, session(view), id, ok, std::move(text)});
  }

  std::deque<Opened> opened;  // a deque: a sink may open more while the test holds one
  // Given to each view opened from now on, until a test changes it. While empty, the service is
  // told that the size is unknown.
  std::optional<std::uint64_t> resident_of_next;
};

// One end of a document as its window was told of it, compared field by field in the tests.
struct Told {
  std::string window;
  std::string token;
  std::string reason;
  bool operator==(const Told&) const = default;
};

// The answers a call got (the service must give exactly one), and how many ends the windows had
// been told of when it failed.
class ReadingReply final : public shell::Reply {
 public:
  // Keeps a reference to the fixture's list, so it sees the windows told up to the very moment the
  // call fails.
  explicit ReadingReply(const std::vector<Told>& told) : told_(told) {}
  // Both ways of answering end as text in `answer`, so a test need not know which one the service
  // used for an opening or an ask.
  void ok(nlohmann::ordered_json value) override {
    answer = value.dump();
    ++answers;
  }
  void ok_encoded(std::string json_text) override {
    answer = std::move(json_text);
    ++answers;
  }
  void fail(std::string text) override {
    error = std::move(text);
    // If the window was told first, this already counts that end. A smaller number than the list's
    // later size would show the ask failing before the window heard.
    told_then = told_.size();
    ++answers;
  }
  // Empty when the call failed or is still open, or when the answer has no token, so a failed
  // opening shows as an empty string.
  std::string token() const { return answer ? json::parse(*answer).value("token", "") : ""; }

  std::optional<std::string> answer;
  std::optional<std::string> error;
  std::size_t told_then = 0;
  // Counted and not just flagged, because a second answer would overwrite the first without a
  // trace.
  int answers = 0;

 private:
  const std::vector<Told>& told_;
};
using Reply = std::shared_ptr<ReadingReply>;

// Holds one service with its four ways out (file opener, window notice, hearing check and off-main
// queue), each writing to or reading from a member that a test can inspect.
class ReaderDocumentsTest : public ::testing::Test {
 protected:
  // Runs what waits off the main thread: file openings and answers' checks.
  void run_off_main() {
    while (!off_main.empty()) {
      auto work = std::move(off_main.front());
      // Taken off the queue before it runs, because the work may add more; the loop then goes on
      // until nothing is left.
      off_main.pop_front();
      work();
    }
  }

  // Runs what waits off the main thread and what it sends back to it.
  void settle() {
    // Off-main work sends its outcome back through the clock, and handling it there may queue new
    // off-main work, so the two take turns until the queue stays empty. No time passes, so timers
    // with a later due time do not fire.
    do {
      run_off_main();
      views.pass(0ms);
    } while (!off_main.empty());
  }

  Reply reply() { return std::make_shared<ReadingReply>(told); }

  // Asks to open the file for the window; its opening waits off the main thread.
  Reply start_open(const std::string& window, const std::string& path = "a.pdf",
                   const std::string& type = "pdf") {
    auto answer = reply();
    // The view is taken during this call while the file's opening goes into `off_main`. Tests use
    // the gap before settle to end the process or replace the document.
    service.open(window, ReadingRequest{path, type}, answer);
    return answer;
  }

  // Opens the file for the window and answers its token.
  std::string open(const std::string& window, const std::string& path = "a.pdf") {
    // Settles at once and expects exactly one answer, so callers start with a document that is
    // open and handed to its page.
    auto answer = start_open(window, path);
    settle();
    EXPECT_EQ(answer->answers, 1) << path;
    return answer->token();
  }

  Reply ask(const std::string& window, const std::string& token,
            const std::string& what = R"({"what":"info"})") {
    auto answer = reply();
    service.ask(window, token, what, answer);
    return answer;
  }

  // The files there are: a path names its size ("large" past the warm bound), "missing" none.
  Result<JobFile> open_file(std::string_view path, std::uint64_t max_bytes = kMaxReadPdfBytes) {
    // The bound is noted for the test but not applied to the made-up size; being too large is
    // played by the name huge.epub.
    opened_paths.emplace_back(path);
    most_bytes.push_back(max_bytes);
    if (path == "missing.pdf") return fail("No such file or directory (os error 2)");
    if (path == "huge.epub") return fail(job_file_too_large_text());
    return JobFile{UniqueFd(), path.starts_with("large") ? kWarmFileBytes + 1 : 1000};
  }

  // The service refers to all these members through its arguments, so they are declared before it
  // and outlive it. Views it still holds write to `views` when they are destroyed.
  FakeReadingViews views;
  std::deque<std::function<void()>> off_main;
  std::vector<std::string> opened_paths;
  std::vector<std::uint64_t> most_bytes;  // the size bound each file was opened with
  std::vector<Told> told;
  std::set<std::string> deaf;  // windows whose pages no longer hear
  // Three asks owed at once are enough to reach the limit in a few lines.
  ReadingBounds bounds{.max_asks = 3};
  ReaderDocuments service{
      views,
      [this](std::string_view path, std::uint64_t max_bytes) { return open_file(path, max_bytes); },
      [this](const std::string& window, const std::string& token, std::string reason) {
        told.push_back(Told{window, token, std::move(reason)});
      },
      [this](const std::string& window) { return !deaf.contains(window); },
      [this](std::function<void()> work) { off_main.push_back(std::move(work)); },
      bounds,
      [this] { return views.now; }};
};

// Two things are checked before a process is involved: the type must be pdf or epub, and the path
// must be relative and stay inside the folder. The refusal ends with the type or path it was
// given.
TEST(CheckedReading, TakesAPdfOrBookOfTheDataFolderAndRefusesTheRest) {
  struct Case {
    const char* path;
    const char* type;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"canvases/c/Files/a.pdf", "pdf", std::nullopt},
      {"canvases/c/Files/b.epub", "epub", std::nullopt},
      {"canvases/c/Files/c.docx", "document", std::string(kNotReadTypeText) + "document"},
      {"../outside.pdf", "pdf", std::string(kNotRelativePathText) + "../outside.pdf"},
      {"/etc/passwd", "pdf", std::string(kNotRelativePathText) + "/etc/passwd"},
  };
  for (const auto& [path, type, refusal] : cases) {
    const auto request = checked_reading(path, type);
    if (refusal) {
      ASSERT_FALSE(request) << path;
      EXPECT_EQ(request.error().message, *refusal) << path;
      // A refused request has no value to read, so the checks below are for accepted ones.
      continue;
    }
    ASSERT_TRUE(request) << path << ": " << request.error().message;
    EXPECT_EQ(request->path, path);
    EXPECT_EQ(request->type, type);
  }
}

TEST_F(ReaderDocumentsTest, AnswersItsTokenOnlyOnceTheFileIsOpenAndHandedToItsProcess) {
  auto opening = start_open("main", "canvases/c/Files/a.pdf");
  EXPECT_EQ(views.opened.size(), 1u);
  // The view exists already, so its process can start while the file is being opened, but the page
  // must not be told of a document that may yet fail.
  EXPECT_TRUE(views.opened[0].orders.empty()) << "nothing for the page while the file opens";
  EXPECT_EQ(opening->answers, 0);

  settle();
  EXPECT_EQ(opened_paths, std::vector<std::string>{"canvases/c/Files/a.pdf"});
  ASSERT_EQ(opening->answers, 1);
  const std::string token = opening->token();
  // The token is 32 lower-case hex digits. It names the document to the window, while the page
  // knows it just by its session number and never sees the token.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(views.opened[0].file_sizes, std::vector<std::uint64_t>{1000});
  ASSERT_EQ(views.opened[0].orders.size(), 1u);
  // The page gets an address and not a path: the one serve answered for the first file of view 0.
  EXPECT_EQ(views.opened[0].orders[0], (json{{"order", "open"},
                                             {"session", views.session(0)},
                                             {"type", "pdf"},
                                             {"url", "pellory://localhost/measured-file/0-1"}}));

  const std::string other = open("second", "b.pdf");
  EXPECT_NE(other, token) << "each document has a name of its own";
  EXPECT_NE(views.session(1), views.session(0));
}

// The failure reaches the window in general words, and the page was told nothing, so no close is
// sent and no end is reported. The untouched view is then used for the next document.
TEST_F(ReaderDocumentsTest, AFileThatCannotBeOpenedFailsTheOpeningAndLeavesItsViewWarm) {
  auto opening = start_open("main", "missing.pdf");
  settle();
  EXPECT_EQ(opening->error, kFileNotReadText) << "in Pellory's words, without the system's";
  EXPECT_EQ(opening->answers, 1);
  EXPECT_TRUE(views.opened[0].orders.empty()) << "the page never heard of it";
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(service.views(), 1u);

  EXPECT_FALSE(open("main", "a.pdf").empty());
  EXPECT_EQ(views.opened.size(), 1u) << "the warm view reads the next";
  EXPECT_EQ(views.opened[0].orders.size(), 1u);
}

TEST_F(ReaderDocumentsTest, APdfIsOpenedWhateverItsSizeAndABookWithinTheBoundOfOneReadWhole) {
  EXPECT_FALSE(open("main", "a.pdf").empty());
  // The opener's own text for a file too large is turned into the reading one. The two bounds
  // differ by type: a PDF is opened up to kMaxReadPdfBytes, a book up to kMaxJobFileBytes.
  auto book = start_open("main", "huge.epub", "epub");
  settle();
  EXPECT_EQ(book->error, reading_file_too_large_text());
  EXPECT_EQ(most_bytes, (std::vector<std::uint64_t>{kMaxReadPdfBytes, kMaxJobFileBytes}));
}

// Asks are numbered from 1 within their document. The window's request is nested under `ask`, so
// the `id` of 9 it carries cannot take the place of the order's own id, 2.
TEST_F(ReaderDocumentsTest, AnAskReachesThePageAsAnOrderAndItsCheckedAnswersComeBackAsTheyFinish) {
  const std::string token = open("main");
  const std::uint64_t session = views.session(0);
  auto info = ask("main", token);
  auto page = ask("main", token, R"({"what":"page","page":3,"width":800,"id":9})");
  ASSERT_EQ(views.opened[0].orders.size(), 3u);
  EXPECT_EQ(views.opened[0].orders[1],
            (json{{"order", "ask"}, {"session", session}, {"id", 1}, {"ask", {{"what", "info"}}}}));
  EXPECT_EQ(views.opened[0].orders[2],
            (json{{"order", "ask"},
                  {"session", session},
                  {"id", 2},
                  {"ask", {{"what", "page"}, {"page", 3}, {"width", 800}, {"id", 9}}}}));

  // Answered out of order on purpose: answers are matched by id, so a slow ask does not hold back
  // one that is done.
  views.answer(0, 2, true, R"({"picture":{"type":"image/png"}})");
  EXPECT_EQ(page->answers, 0) << "its check's verdict comes back to the main thread first";
  settle();
  EXPECT_EQ(page->answer, R"({"picture":{"type":"image/png"}})");
  EXPECT_EQ(info->answers, 0) << "the earlier ask is still owed";
  views.answer(0, 1, true, R"({"kind":"pdf","pages":3})");
  settle();
  EXPECT_EQ(info->answer, R"({"kind":"pdf","pages":3})");

  // The first answer removed the ask, so the id no longer names anything owed, and the repeat must
  // neither answer again nor replace the text.
  views.answer(0, 1, true, "{}");  // an ask answered twice
  settle();
  EXPECT_EQ(info->answers, 1);
  EXPECT_EQ(info->answer, R"({"kind":"pdf","pages":3})");
}

// A failure the page reports belongs to one ask. The document and its process stay, the window is
// told of no end, and the next ask is served.
TEST_F(ReaderDocumentsTest, APagesFailureIsPassedOnAsItsReasonAndTheDocumentGoesOn) {
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  // The single x shifts each two-byte character to an odd offset, so a cut at the even bound would
  // split one. The expected reason is therefore one byte shorter than the bound.
  std::string long_reason = "x";
  for (int i = 0; i < 600; ++i)
    long_reason += "\xc3\xa9";  // é: two bytes, so that the bound falls inside one
  const Case cases[] = {
      {"its own reason", "The document has no page 12", "The document has no page 12"},
      {"no reason", "", std::string(kReadingStoppedText)},
      {"a reason past its bound, cut between characters", long_reason,
       long_reason.substr(0, kMaxReasonBytes - 1)},
  };
  const std::string token = open("main");
  for (const auto& [what, text, reason] : cases) {
    auto asked = ask("main", token);
    // The id of the latest order, since it goes up with each ask of the same document.
    views.answer(0, views.opened[0].orders.back()["id"].get<std::uint64_t>(), false, text);
    settle();
    EXPECT_EQ(asked->error, reason) << what;
    EXPECT_EQ(asked->answers, 1) << what;
  }
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(views.open_count(), 1u);
  auto next = ask("main", token);
  views.answer(0, views.opened[0].orders.back()["id"].get<std::uint64_t>(), true, "{}");
  settle();
  EXPECT_EQ(next->answer, "{}");
}

// A page that sends something other than a JSON object is no longer believed in anything: the
// whole document ends, so the second ask fails with the first though the page never answered it.
TEST_F(ReaderDocumentsTest, AnUnreadableAnswerFailsEndsTheProcessAndTellsTheWindow) {
  for (const std::string answer : {"[1,2]", "not json", "", R"({"open":)", "\"text\""}) {
    const std::string token = open("main");
    const std::size_t view = views.opened.size() - 1;
    auto bad = ask("main", token);
    auto other = ask("main", token);
    // Each round opens a new document in a new process, whose first ask is number 1 again.
    views.answer(view, 1, true, answer);
    settle();
    EXPECT_EQ(bad->error, kUnreadableReadingText) << answer;
    EXPECT_EQ(other->error, kUnreadableReadingText) << answer;
    EXPECT_EQ(bad->told_then, told.size()) << answer << ": the window hears before asks fail";
    EXPECT_EQ(other->told_then, told.size()) << answer;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), (Told{"main", token, std::string(kUnreadableReadingText)})) << answer;
    EXPECT_FALSE(views.opened[view].open) << answer;
    EXPECT_EQ(service.views(), 0u) << answer;
    EXPECT_EQ(ask("main", token)->error, kNoSuchDocumentText) << answer;
  }
  EXPECT_EQ(told.size(), 5u) << "each window hears once";
}

// Whatever ends a document, the order is the same: the window is told once, the asks then fail
// with the same reason, the view is gone and the token names nothing.
TEST_F(ReaderDocumentsTest, EachWayADocumentEndsFailsItsAsksAndTellsItsWindowOnce) {
  struct Case {
    const char* what;
    std::function<void(FakeReadingViews&)> end;
    std::string reason;
  };
  const Case cases[] = {
      {"a crash", [](FakeReadingViews& v) { v.opened.back().ended(ProcessEnd::kCrashed); },
       std::string(kReadingStoppedText)},
      {"a kill from outside",
       [](FakeReadingViews& v) { v.opened.back().ended(ProcessEnd::kEnded); },
       std::string(kReadingStoppedText)},
      {"the memory limit",
       [](FakeReadingViews& v) { v.opened.back().ended(ProcessEnd::kOutOfMemory); },
       std::string(kReadingOutOfMemoryText)},
      {"a silent page",
       [](FakeReadingViews& v) {
         v.pass(10s);
         v.beat(v.opened.size() - 1);  // heard: the silence counts from here
         // One second short of the bound since the beat, yet nine seconds past it since the
         // opening. The view must still be there, as the silence counts from the last thing heard.
         v.pass(kReadingSilenceBound - 1s);
         EXPECT_TRUE(v.opened.back().open) << "not silent for long enough yet";
         v.pass(1s);
       },
       reading_silence_text(kReadingSilenceBound)},
      {"a page that beats for another session",
       [](FakeReadingViews& v) {
         // A beat counts for its own session. These come every five seconds with the next number
         // up, so to the service the page is silent all along.
         const std::size_t page = v.opened.size() - 1;
         for (auto left = kReadingSilenceBound; left > 0s; left -= 5s) {
           v.beat(page, v.session(page) + 1);
           v.pass(5s);
         }
       },
       reading_silence_text(kReadingSilenceBound)},
      {"an ask past its bound, the page beating all along",
       [](FakeReadingViews& v) {
         // The page beats but never reports a start, so the bound runs from the asks themselves.
         // The check before each step shows that the document is not ended early.
         for (auto left = kReadingAskBound; left > 0s; left -= 5s) {
           EXPECT_TRUE(v.opened.back().open) << left.count() << "s before the bound";
           v.beat(v.opened.size() - 1);
           v.pass(5s);
         }
       },
       reading_too_long_text(kReadingAskBound)},
  };
  for (const auto& [what, end, reason] : cases) {
    // Ends from earlier cases stay in the list, so each case compares with the length it found.
    const std::size_t before = told.size();
    const std::string token = open("main");
    const std::size_t view = views.opened.size() - 1;
    auto first = ask("main", token);
    auto second = ask("main", token, R"({"what":"chapter","index":0})");
    end(views);
    EXPECT_EQ(first->error, reason) << what;
    EXPECT_EQ(second->error, reason) << what;
    EXPECT_EQ(second->told_then, before + 1) << what << ": the window hears first";
    ASSERT_EQ(told.size(), before + 1) << what;
    EXPECT_EQ(told.back(), (Told{"main", token, reason})) << what;
    EXPECT_FALSE(views.opened[view].open) << what;
    EXPECT_EQ(service.views(), 0u) << what;

    // The service destroyed this view itself, and its sink must no longer lead to a document. The
    // long pass after it also lets old timers run, which must find nothing to end.
    views.opened[view].ended(ProcessEnd::kCrashed);  // its process's end, heard late
    views.pass(kReadingAskBound);
    EXPECT_EQ(told.size(), before + 1) << what << ": told once";
    EXPECT_EQ(first->answers, 1) << what;
    EXPECT_EQ(ask("main", token)->error, kNoSuchDocumentText) << what;
  }
}

// Pages drawn one at a time on a busy machine: each takes most of the bound, and the asks behind
// it wait far longer than the bound in all.
TEST_F(ReaderDocumentsTest, AsksWaitingTheirTurnBehindSlowPagesAreAnsweredNotFailed) {
  const std::string token = open("main");
  std::vector<Reply> pages;
  for (int page = 1; page <= 3; ++page) {
    pages.push_back(ask("main", token,
                        R"({"what":"page","page":)" + std::to_string(page) + R"(,"width":800})"));
  }
  // Each page takes 2 s to begin and the bound less 5 s to draw. The third is answered three times
  // the bound less 9 s after it was asked, and is still in time because its own bound starts with
  // its start.
  const auto slow = kReadingAskBound - 5s;
  for (std::uint64_t id = 1; id <= pages.size(); ++id) {
    views.pass_beating(0, 2s);  // the page turns to it a moment after the last answer
    views.start(0, id);
    views.pass_beating(0, slow);
    views.answer(0, id, true, R"({"picture":{}})");
    // Runs the check of the answer and brings the verdict back before the page turns to the next
    // ask.
    settle();
  }
  for (const auto& page : pages) {
    EXPECT_EQ(page->answer, R"({"picture":{}})") << page->error.value_or("");
  }
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(views.open_count(), 1u);
}

// Once an ask is started its deadline is fixed. A repeated start, the progress of another ask or a
// start for another session must not push it back, or a page could hold an ask for ever.
TEST_F(ReaderDocumentsTest, AnAskAtWorkFailsAtItsBoundFromItsStartWhateverElseThePageSays) {
  struct Case {
    const char* what;
    // Runs halfway through the ask's work; `at` is the view, `other` another ask owed meanwhile.
    std::function<void(FakeReadingViews&, std::size_t at, std::uint64_t other)> meanwhile;
  };
  const Case cases[] = {
      {"only beats", [](FakeReadingViews&, std::size_t, std::uint64_t) {}},
      {"the same ask started again",
       [](FakeReadingViews& v, std::size_t at, std::uint64_t) { v.start(at, 1); }},
      {"another ask started and answered",
       [](FakeReadingViews& v, std::size_t at, std::uint64_t other) {
         v.start(at, other);
         v.answer(at, other, true, "{}");
       }},
      {"an ask of another session started",
       [](FakeReadingViews& v, std::size_t at, std::uint64_t) {
         v.start(at, 1, v.session(at) + 1);
       }},
  };
  for (const auto& [what, meanwhile] : cases) {
    const std::size_t before = told.size();
    const std::string token = open("main");
    const std::size_t view = views.opened.size() - 1;
    auto drawn = ask("main", token, R"({"what":"page","page":1,"width":800})");
    auto other = ask("main", token);
    // These 20 s come before the start and must not count. Half the bound, the other half less 1 s
    // and a last second then add up to exactly the bound since the start.
    views.pass_beating(view, 20s);  // waiting its turn
    views.start(view, 1);
    views.pass_beating(view, kReadingAskBound / 2);
    // Ask 2 is the one made second above, still owed while ask 1 is at work.
    meanwhile(views, view, 2);
    views.pass_beating(view, kReadingAskBound - kReadingAskBound / 2 - 1s);
    EXPECT_EQ(drawn->answers, 0) << what << ": within its bound";
    views.pass_beating(view, 1s);
    EXPECT_EQ(drawn->error, reading_too_long_text(kReadingAskBound)) << what;
    ASSERT_EQ(told.size(), before + 1) << what;
    EXPECT_FALSE(views.opened[view].open) << what;
    // In the case where the other ask was answered, its check may still be queued; settling lets
    // it come back. In each case the other ask must have had one answer, whichever it was.
    settle();
    EXPECT_EQ(other->answers, 1) << what;
  }
}

// The last progress is the answer at 30 s, and the two new asks come at 40 s. Nothing starts after
// that, so they fail at 40 s plus the bound; counted from the progress it would be 10 s sooner.
TEST_F(ReaderDocumentsTest, AnAskWaitingItsTurnFailsOnceTheDocumentHasMadeNoProgressForTheBound) {
  const std::string token = open("main");
  auto first = ask("main", token, R"({"what":"page","page":1,"width":800})");
  views.start(0, 1);
  views.pass_beating(0, 30s);
  views.answer(0, 1, true, "{}");
  settle();
  views.pass_beating(0, 10s);
  auto waiting = ask("main", token, R"({"what":"page","page":2,"width":800})");
  auto later = ask("main", token, R"({"what":"page","page":3,"width":800})");
  // Nothing starts after the first answer: the page takes no ask since, though it beats.
  views.pass_beating(0, kReadingAskBound - 1s);
  EXPECT_EQ(waiting->answers, 0) << "the bound counts from its ask, after the last progress";
  views.pass_beating(0, 1s);
  EXPECT_EQ(waiting->error, reading_too_long_text(kReadingAskBound));
  // The document ends as a whole, so the ask behind the overdue one goes with it, and the window
  // hears of it once.
  EXPECT_EQ(later->error, reading_too_long_text(kReadingAskBound));
  EXPECT_EQ(first->answer, "{}");
  EXPECT_EQ(told.size(), 1u);
}

// The file's opening is still queued when the process ends. The call fails with the reason of that
// end, and the file that opens afterwards finds no view to be served by and gives no second
// answer.
TEST_F(ReaderDocumentsTest, AProcessThatEndsWhileItsFileOpensFailsTheOpening) {
  auto opening = start_open("main");
  views.opened[0].ended(ProcessEnd::kOutOfMemory);
  settle();
  EXPECT_EQ(opening->error, kReadingOutOfMemoryText);
  EXPECT_EQ(opening->answers, 1);
  EXPECT_EQ(service.views(), 0u);
  EXPECT_TRUE(views.opened[0].file_sizes.empty()) << "no file is served to a view that went";
}

// A resting process holds no document, so its end is nobody's loss: the pool drops it and no
// window is told.
TEST_F(ReaderDocumentsTest, AWarmProcessThatEndsGoesAndTheNextDocumentStartsAnother) {
  service.close("main", open("main"));
  ASSERT_EQ(service.views(), 1u);
  views.opened[0].ended(ProcessEnd::kCrashed);
  EXPECT_EQ(service.views(), 0u);
  EXPECT_TRUE(told.empty()) << "no document was lost";
  EXPECT_FALSE(open("main").empty());
  EXPECT_EQ(views.opened.size(), 2u);
}

// The token alone is not enough; it must come from the window that opened the document. Another
// window gets the same refusal as for a token that names nothing, so it cannot learn that the
// document exists.
TEST_F(ReaderDocumentsTest, OnlyTheWindowThatOpenedADocumentMayNameIt) {
  const std::string token = open("main");
  const std::string others = open("second");
  EXPECT_EQ(ask("second", token)->error, kNoSuchDocumentText);
  EXPECT_EQ(ask("main", others)->error, kNoSuchDocumentText);
  EXPECT_EQ(ask("main", std::string(32, '0'))->error, kNoSuchDocumentText);
  EXPECT_EQ(ask("main", "")->error, kNoSuchDocumentText);
  // Neither call may touch the document of main: the close names a token that is not its own, and
  // a window that goes takes along just the documents it opened.
  service.close("second", token);
  service.window_gone("second");

  auto asked = ask("main", token);
  views.answer(0, views.opened[0].orders.back()["id"].get<std::uint64_t>(), true, "{}");
  settle();
  EXPECT_EQ(asked->answer, "{}") << "another window's close and its going left it open";
  EXPECT_EQ(ask("second", others)->error, kNoSuchDocumentText);
}

// A window has one document at a time. A new opening closes what came before, be it an open
// document with asks owed or an opening that waits for its file, and their calls fail at once.
TEST_F(ReaderDocumentsTest, ASecondOpenFromTheSameWindowClosesTheFirst) {
  const std::string first = open("main");
  const std::uint64_t first_session = views.session(0);
  auto owed = ask("main", first);

  auto opening = start_open("main", "b.pdf");
  EXPECT_EQ(owed->error, kNoSuchDocumentText);
  auto still_opening = start_open("main", "c.pdf");
  EXPECT_EQ(opening->error, kNoSuchDocumentText) << "an opening not yet answered is closed too";
  settle();
  const std::string second = still_opening->token();
  ASSERT_FALSE(second.empty());

  EXPECT_EQ(views.opened.size(), 1u) << "the process the first left warm reads the next";
  // Three openings but two files served: a.pdf and c.pdf. The opening of b.pdf was closed before
  // its file came back, so c.pdf is the second file of this view and its address ends in `0-2`.
  EXPECT_EQ(views.opened[0].file_sizes.size(), 2u) << "b.pdf was never served";
  EXPECT_EQ(views.opened[0].orders[2], (json{{"order", "close"}, {"session", first_session}}));
  EXPECT_EQ(views.opened[0].orders.back()["order"], "open");
  EXPECT_EQ(views.opened[0].orders.back()["url"], "pellory://localhost/measured-file/0-2");
  EXPECT_EQ(ask("main", first)->error, kNoSuchDocumentText);
  EXPECT_TRUE(told.empty()) << "a close is no end to tell of";
}

TEST_F(ReaderDocumentsTest, OpensAtMostViewsAtOnceAndTakesAtMostMaxAsksAtOnce) {
  const std::string token = open("w1");
  open("w2");
  open("w3");
  EXPECT_EQ(service.views(), kReadingViewsAtOnce);
  // Unlike a measuring call, an opening past the limit does not wait for a view; it is refused at
  // once.
  auto refused = start_open("w4");
  EXPECT_EQ(refused->error, kTooManyDocumentsText);
  EXPECT_EQ(views.opened.size(), kReadingViewsAtOnce) << "no process started for it";

  std::vector<Reply> asks;
  for (std::size_t i = 0; i < bounds.max_asks; ++i)
    asks.push_back(ask("w1", token));
  const std::size_t orders = views.opened[0].orders.size();
  EXPECT_EQ(ask("w1", token)->error, kTooManyAsksText);
  EXPECT_EQ(views.opened[0].orders.size(), orders) << "the page never hears of a refused ask";
  // A failed answer frees a place as well as a good one, since what counts is the number of asks
  // still owed.
  views.answer(0, 1, false, "no");
  settle();
  auto taken = ask("w1", token);
  EXPECT_EQ(taken->answers, 0) << "an answered ask makes room";

  // Closing the document of w2 leaves its process warm, so w4 can be served while the number of
  // processes stays at the limit.
  service.window_gone("w2");
  EXPECT_FALSE(open("w4").empty()) << "a closed document's process reads the next";
  EXPECT_EQ(views.opened.size(), kReadingViewsAtOnce);
}

// On a close the page is told to let the document go, and then its process is kept or dropped. It
// goes if it holds more than the bound or if its file was large, even when its memory is small.
TEST_F(ReaderDocumentsTest, ACloseKeepsASmallProcessWarmAndDropsAHeavyOne) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::uint64_t> resident;
    bool warm;
  };
  const Case cases[] = {
      {"a small process", "a.pdf", kWarmMemoryBytes / 4, true},
      {"a process at the bound", "a.pdf", kWarmMemoryBytes, true},
      {"a process of unknown size", "a.pdf", std::nullopt, true},
      {"a process holding more than the bound", "a.pdf", kWarmMemoryBytes + 1, false},
      {"a large file", "large.pdf", kWarmMemoryBytes / 4, false},
  };
  for (const auto& [what, path, resident, warm] : cases) {
    // Has to come before the opening, because a view takes its size when it is made.
    views.resident_of_next = resident;
    const std::string token = open("main", path);
    const std::size_t view = views.opened.size() - 1;
    const std::uint64_t session = views.session(view);
    auto owed = ask("main", token);
    service.close("main", token);
    EXPECT_EQ(owed->error, kNoSuchDocumentText) << what;
    EXPECT_EQ(views.opened[view].orders.back(), (json{{"order", "close"}, {"session", session}}))
        << what << ": the page lets the document go";
    EXPECT_EQ(views.opened[view].open, warm) << what;
    EXPECT_EQ(service.views(), warm ? 1u : 0u) << what;
    EXPECT_EQ(ask("main", token)->error, kNoSuchDocumentText) << what;

    // The next document goes to the warm process, else to a new one.
    const std::size_t made = views.opened.size();
    // Opening for another window shows which process is used: the list of views stays as long as
    // it was for a warm one and grows by one otherwise.
    service.close("other", open("other"));
    EXPECT_EQ(views.opened.size(), warm ? made : made + 1) << what;
    views.pass(kReadingIdleBound);  // every warm process goes before the next case
    EXPECT_EQ(service.views(), 0u) << what;
  }
  EXPECT_TRUE(told.empty());
}

// Rest begins at the first close and again at the second, half a second before the first bound
// runs out. The first timer must spare the process; it goes exactly one bound after the second
// close, reached here by 500 ms, the bound less 1 s, and 500 ms more.
TEST_F(ReaderDocumentsTest, AWarmProcessGoesOnceIdlePastItsBound) {
  service.close("main", open("main"));
  views.pass(kReadingIdleBound - 1s);
  const std::string token = open("main");
  ASSERT_EQ(views.opened.size(), 1u);
  views.pass(500ms);
  service.close("main", token);

  // The first idle spell's timer fires now, but the process has rested only since its second
  // document.
  views.pass(500ms);
  EXPECT_EQ(views.open_count(), 1u);
  views.pass(kReadingIdleBound - 1s);
  EXPECT_EQ(views.open_count(), 1u);
  views.pass(500ms);
  EXPECT_EQ(views.open_count(), 0u);
  EXPECT_EQ(service.views(), 0u);
}

// Any process, whether ready, at work or warm, is reason enough for prepare to start no other.
// This differs from the measuring pool, which keeps one ready beside a view at work.
TEST_F(ReaderDocumentsTest, PrepareStartsOneReadyProcessOnlyWhileNoneExists) {
  service.prepare();
  service.prepare();
  EXPECT_EQ(views.opened.size(), 1u);
  EXPECT_TRUE(views.opened[0].orders.empty());
  views.pass(kReadingIdleBound);
  EXPECT_EQ(service.views(), 0u) << "a ready process nobody used goes like a warm one";

  service.prepare();
  const std::size_t made = views.opened.size();
  const std::string token = open("main");
  EXPECT_EQ(views.opened.size(), made) << "the ready process reads the document";
  service.prepare();
  EXPECT_EQ(views.opened.size(), made) << "none kept ready beside the one at work";
  service.close("main", token);
  service.prepare();
  EXPECT_EQ(views.opened.size(), made) << "the warm one reads the next";
}

// The service does not learn at once that a window stopped hearing; it asks at its regular check,
// here one silence bound after the opening. The document is then closed like any other, with its
// ask failed and its process kept.
TEST_F(ReaderDocumentsTest, AWindowThatNoLongerHearsHasItsDocumentClosedAtTheNextCheck) {
  const std::string token = open("main");
  const std::string kept = open("second");
  auto owed = ask("main", token);
  deaf.insert("main");
  views.pass(kReadingSilenceBound - 1s);
  // Both pages beat just before the check, so neither document can end for silence and the missing
  // window is the sole reason left.
  views.beat(0);
  views.beat(1);
  EXPECT_EQ(owed->answers, 0) << "not before its check";
  views.pass(1s);
  EXPECT_EQ(owed->error, kNoSuchDocumentText);
  EXPECT_EQ(views.opened[0].orders.back()["order"], "close");
  EXPECT_EQ(service.views(), 2u) << "its process stays warm";
  EXPECT_TRUE(told.empty()) << "nobody is left to tell";

  auto asked = ask("second", kept);
  views.answer(1, 1, true, "{}");
  settle();
  EXPECT_EQ(asked->answer, "{}") << "a window that hears keeps its document";
}

TEST_F(ReaderDocumentsTest, WhatAPageSaysOfAnotherSessionOrAskChangesNothing) {
  const std::string token = open("main");
  const std::uint64_t session = views.session(0);
  auto asked = ask("main", token);
  // The first message has the right ask but the wrong session, the second the right session but an
  // ask never made. Both have to match before an answer is taken.
  views.opened[0].heard(DocumentMessage{Says::kAnswer, session + 1, 1, true, "{}"});
  views.opened[0].heard(DocumentMessage{Says::kAnswer, session, 7, false, "made up"});
  settle();
  EXPECT_EQ(asked->answers, 0);
  EXPECT_TRUE(told.empty());

  // An answer that comes after its document closed reaches nobody.
  service.close("main", token);
  // For an open document this text would end the process. Its document is closed, so the text is
  // dropped unchecked and the warm process stays.
  views.answer(0, 1, true, "[not json]");
  settle();
  EXPECT_EQ(asked->answers, 1);
  EXPECT_EQ(asked->error, kNoSuchDocumentText);
  EXPECT_EQ(service.views(), 1u) << "its process stays warm";
}

// The work off the main thread is the service's own (the program never destroys it); what comes
// back to the main thread may find it gone.
TEST_F(ReaderDocumentsTest, TimersAndVerdictsThatOutliveTheServiceTouchNothingOfIt) {
  // Built by hand and not taken from the fixture, so that it can be destroyed while its work is
  // still under way. It is given no hearing check.
  auto owned = std::make_unique<ReaderDocuments>(
      views,
      [this](std::string_view path, std::uint64_t max_bytes) { return open_file(path, max_bytes); },
      [this](const std::string& window, const std::string& token, std::string reason) {
        told.push_back(Told{window, token, std::move(reason)});
      },
      ReaderDocuments::WindowHears{},
      [this](std::function<void()> work) { off_main.push_back(std::move(work)); }, bounds,
      [this] { return views.now; });
  auto opening = reply();
  owned->open("main", ReadingRequest{"a.pdf", "pdf"}, opening);
  settle();
  auto good = reply();
  auto bad = reply();
  owned->ask("main", opening->token(), R"({"what":"info"})", good);
  owned->ask("main", opening->token(), R"({"what":"info"})", bad);
  views.answer(0, 1, true, "{}");
  views.answer(0, 2, true, "[]");
  // Runs the checks but not the clock, so both verdicts are now waiting there on their way back to
  // the main thread.
  run_off_main();
  owned.reset();
  // Delivers the verdicts and fires the timers with the service already gone. The calls are still
  // answered, because the verdicts hold their replies; the bad answer can no longer lead to a
  // window being told.
  views.pass(kReadingIdleBound);
  EXPECT_EQ(good->answer, "{}") << "a checked answer still reaches its window";
  EXPECT_EQ(bad->error, kUnreadableReadingText);
  EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace pellory::measuring
