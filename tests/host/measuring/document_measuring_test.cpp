/*
 * Drives the measuring service through whole jobs without a real page, process or clock. A call to
 * measure takes a view from the fake pool, the file opener yields a made-up file, and the view
 * records the job it is handed. The test then speaks through the view's sinks, as its page or its
 * process would, and moves the clock by hand. What the service sends back to the main thread waits
 * in that clock, so a verdict shows only after a pass, even one of zero length. Replies note which
 * views were open when they came, which lets the tests check order as well as outcome.
 */
#include "measuring/document_measuring.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "manual_clock.hpp"
#include "measuring/measured_answer.hpp"

namespace pellory::measuring {
namespace {

using namespace std::chrono_literals;
using Clock = DocumentMeasuring::Clock;

// Views whose pages and clock the test plays: each open view records the jobs it was handed,
// and its sinks let the test speak for its page or end its process.
class FakeViews final : public MeasureViews, public testing::ManualClock {
 public:
  // The record outlives its view: a view that is destroyed just clears `open`, so a test can still
  // read its jobs, or speak through its sinks as a page or process heard too late.
  struct Opened {
    MessageSink heard;
    EndSink ended;
    std::vector<JobOrder> jobs;
    std::vector<std::uint64_t> file_sizes;
    bool open = true;
    std::optional<std::uint64_t> resident;
  };

  class View final : public MeasureView {
   public:
    // The view keeps its index into `opened`, which stays right because records are added at the
    // end and never removed.
    View(FakeViews& views, std::size_t at) : views_(views), at_(at) {}
    // Destroying the view is how the service ends it, so this flag is what the tests read to learn
    // whether a view was let go or kept warm.
    ~View() override { views_.opened[at_].open = false; }
    // Jobs and sizes are added together, so the same index in both lists speaks of the same job.
    // Just the size of the file is kept.
    void hand(const JobOrder& job, JobFile file) override {
      views_.opened[at_].jobs.push_back(job);
      views_.opened[at_].file_sizes.push_back(file.size);
    }
    std::optional<std::uint64_t> resident_bytes() const override {
      return views_.opened[at_].resident;
    }

   private:
    FakeViews& views_;
    std::size_t at_;
  };

  // A refusal comes before anything is recorded, so a failed open adds no entry and
  // `opened.size()` counts the views really made. A new view starts with an unknown memory size.
  Result<std::unique_ptr<MeasureView>> open(MessageSink heard, EndSink ended) override {
    if (refuse) return fail("no display");
    opened.push_back(Opened{std::move(heard), std::move(ended), {}, {}, true, std::nullopt});
    return std::unique_ptr<MeasureView>(new View(*this, opened.size() - 1));
  }

  // The service's timers and its returns to the main thread both land in the manual clock, so
  // neither runs until a test calls pass.
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    arm(delay, std::move(work));
  }

  std::size_t open_count() const {
    std::size_t count = 0;
    for (const auto& view : opened)
      count += view.open ? 1 : 0;
    return count;
  }

  // Answers a copy with one flag per view ever opened, in the order of opening. Later closings do
  // not change it, so it can serve as a snapshot.
  std::vector<bool> open_flags() const {
    std::vector<bool> flags;
    for (const auto& view : opened)
      flags.push_back(view.open);
    return flags;
  }

  // Speaks with the id of the job last handed to the view, or 0 when it has had none. After a job
  // is done this still names it, which is how a test plays a late message.
  void say(std::size_t view, PageMessage::Kind kind, std::string text = {}) {
    const std::uint64_t job = opened[view].jobs.empty() ? 0 : opened[view].jobs.back().id;
    opened[view].heard(PageMessage{kind, job, std::move(text)});
  }

  std::deque<Opened> opened;  // a deque: a sink may open more while the test holds one
  // While set, open fails with "no display", as when no view can be made.
  bool refuse = false;
};

// The one answer of a call, and which views were open when it came.
class WatchedReply final : public shell::Reply {
 public:
  explicit WatchedReply(FakeViews& views) : views_(views) {}
  // Leaves a marker in place of JSON, so an answer given by this path would fail the tests that
  // compare the text. The encoded path is the one expected.
  void ok(nlohmann::ordered_json) override { answer = "(parsed)"; }
  void ok_encoded(std::string json_text) override {
    answer = std::move(json_text);
    // Taken inside the callback, since the views may change again before the test gets to look.
    // The same holds for fail below.
    open_then = views_.open_flags();
  }
  void fail(std::string text) override {
    error = std::move(text);
    open_then = views_.open_flags();
  }
  std::optional<std::string> answer;
  std::optional<std::string> error;
  std::vector<bool> open_then;

 private:
  FakeViews& views_;
};

using Kind = PageMessage::Kind;

// Members are built in the order they stand and destroyed in reverse. The service comes last
// because it refers to the views, the recorded lists and the bounds, and because a view it still
// owns writes to `views` when it is destroyed.
class DocumentMeasuringTest : public ::testing::Test {
 protected:
  // Measures the file; its opening (inline here) comes back to the main thread at once.
  std::shared_ptr<WatchedReply> measure(const std::string& path, Want want = Want::kResolution,
                                        const std::string& type = "pdf") {
    auto reply = std::make_shared<WatchedReply>(views);
    service.measure(MeasureRequest{path, type, want}, reply);
    // A pass of no time runs the work already due, here the opened file's return to the main
    // thread. Without it the view would not have its job yet.
    views.pass(0ms);
    return reply;
  }

  // The files there are: a path names its size ("large" past the warm bound), "missing" none.
  Result<JobFile> open_file(std::string_view path, std::uint64_t max_bytes) {
    // Path and bound are noted before the outcome is chosen, so a file that fails to open is
    // recorded too.
    opened_paths.emplace_back(path);
    opened_bounds.push_back(max_bytes);
    if (path == "missing.pdf") return fail("No such file or directory (os error 2)");
    // A large file is a single byte past the warm bound, the smallest size that must cost the view
    // its place. Any other is 1000 bytes.
    return JobFile{UniqueFd(), path.starts_with("large") ? kWarmFileBytes + 1 : 1000};
  }

  FakeViews views;
  std::vector<std::string> opened_paths;
  std::vector<std::uint64_t> opened_bounds;
  // Small bounds keep the cases short: three calls may wait, and an answer of more than 64 bytes
  // is too large.
  MeasuringBounds bounds{.max_waiting = 3, .max_answer_bytes = 64};
  DocumentMeasuring service{
      views,
      [this](std::string_view path, std::uint64_t max_bytes) { return open_file(path, max_bytes); },
      {},
      bounds,
      [this] { return views.now; }};
};

TEST_F(DocumentMeasuringTest, HandsAJobToItsViewAndPassesTheCheckedAnswerOn) {
  // The service opens a view and hands it the job before the page has said it is ready. Neither
  // readiness nor progress answers the call; just a result does, once it has been checked.
  auto reply = measure("canvases/c/Files/a.pdf", Want::kPreview);
  ASSERT_EQ(views.opened.size(), 1u);
  ASSERT_EQ(views.opened[0].jobs.size(), 1u);
  EXPECT_EQ(views.opened[0].jobs[0].request.path, "canvases/c/Files/a.pdf");
  EXPECT_EQ(views.opened[0].jobs[0].request.want, Want::kPreview);

  views.say(0, Kind::kReady);
  views.say(0, Kind::kProgress);
  views.say(0, Kind::kResult, R"({"preview":{}})");
  EXPECT_FALSE(reply->answer) << "its check's verdict comes back to the main thread first";
  views.pass(0ms);
  EXPECT_EQ(reply->answer, R"({"preview":{}})");
  EXPECT_EQ(service.views(), 1u) << "the view stays, warm";
}

// Rest is counted from the end of the latest job. The second file comes one second before the
// first rest would run out, so the first timer must find a newer rest and leave the view alone.
TEST_F(DocumentMeasuringTest, AWarmViewTakesTheNextFileAndGoesOnceIdlePastItsBound) {
  auto first = measure("a.pdf");
  views.say(0, Kind::kResult, "{}");
  views.pass(0ms);
  ASSERT_TRUE(first->answer);

  views.pass(kIdleBound - 1s);
  auto second = measure("b.pdf");
  ASSERT_EQ(views.opened.size(), 1u) << "the warm view measures it";
  ASSERT_EQ(views.opened[0].jobs.size(), 2u);
  views.say(0, Kind::kResult, "{}");
  views.pass(0ms);
  ASSERT_TRUE(second->answer);

  // The first idle spell's timer fires now, but the view has rested only since the second file.
  views.pass(1s);
  EXPECT_EQ(views.open_count(), 1u);
  views.pass(kIdleBound);
  EXPECT_EQ(views.open_count(), 0u);
  EXPECT_EQ(service.views(), 0u);
}

// With two views at once and three places to wait, a and b are at work, c, d and e wait, and f is
// refused on the spot without touching the others.
TEST_F(DocumentMeasuringTest, MeasuresTwoAtOnceAndTheRestWaitInCallOrderOrAreRefused) {
  auto a = measure("a.pdf");
  auto b = measure("b.pdf");
  auto c = measure("c.pdf");
  auto d = measure("d.pdf");
  auto e = measure("e.pdf");
  auto f = measure("f.pdf");
  EXPECT_EQ(views.opened.size(), 2u);
  EXPECT_EQ(f->error, kBusyText);
  EXPECT_FALSE(e->error);

  // A hostile file fails only its own view: the other keeps its job, and the next waiting call
  // goes to a new view.
  views.opened[1].ended(ProcessEnd::kOutOfMemory);
  EXPECT_EQ(b->error, kOutOfMemoryText);
  EXPECT_EQ(b->open_then, (std::vector<bool>{true, false, true}))
      << "its view went, and the next file's came, before its call failed";
  ASSERT_EQ(views.opened.size(), 3u);
  views.pass(0ms);
  ASSERT_EQ(views.opened[2].jobs.size(), 1u);
  EXPECT_EQ(views.opened[2].jobs[0].request.path, "c.pdf");
  // The first view is free and warm again after its answer, so d, the next in line, goes to it and
  // not to a new view.
  views.say(0, Kind::kResult, "{}");
  views.pass(0ms);
  EXPECT_TRUE(a->answer);
  EXPECT_EQ(views.opened[0].jobs.back().request.path, "d.pdf");
}

// Each case ends the job of the newest view, and the loop then asks the same of all: the right
// reason, no answer, the view gone before the call failed, and no view left. That last check also
// means the next case starts with a fresh view.
TEST_F(DocumentMeasuringTest, EachWayAJobEndsBadlyFailsItsCallWithItsReasonAndEndsItsView) {
  struct Case {
    const char* what;
    std::function<void(FakeViews&)> end;
    std::string reason;
  };
  // Ten bytes too long and plain ASCII, so the expected cut is simply the first kMaxReasonBytes
  // letters.
  const std::string long_reason(kMaxReasonBytes + 10, 'x');
  const Case cases[] = {
      {"a crash", [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kCrashed); },
       std::string(kStoppedText)},
      {"a kill from outside", [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kEnded); },
       std::string(kStoppedText)},
      {"the memory limit", [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kOutOfMemory); },
       std::string(kOutOfMemoryText)},
      {"the page's own reason",
       [](FakeViews& v) { v.say(v.opened.size() - 1, Kind::kFailure, "No text found"); },
       "No text found"},
      {"a reason past its bound",
       [&long_reason](FakeViews& v) { v.say(v.opened.size() - 1, Kind::kFailure, long_reason); },
       std::string(kMaxReasonBytes, 'x')},
      {"no reason", [](FakeViews& v) { v.say(v.opened.size() - 1, Kind::kFailure); },
       std::string(kStoppedText)},
      {"an answer past its bound",
       [](FakeViews& v) {
         // The wrapping adds eleven bytes to the 64 letters, which makes 75 against the bound of
         // 64. It is sound JSON, so its size is what fails it.
         v.say(v.opened.size() - 1, Kind::kResult, "{\"text\":\"" + std::string(64, 'w') + "\"}");
         v.pass(0ms);
       },
       answer_too_large_text()},
      {"an answer that is no JSON object",
       [](FakeViews& v) {
         // Sound JSON and well within the bound, but an array; an answer must be an object.
         v.say(v.opened.size() - 1, Kind::kResult, "[1,2]");
         v.pass(0ms);
       },
       std::string(kUnreadableAnswerText)},
      {"a silent page",
       [](FakeViews& v) {
         v.pass(10s);
         v.say(v.opened.size() - 1, Kind::kProgress);  // heard: the silence counts from here
         v.pass(kSilenceBound - 1s);
         v.pass(1s);
       },
       silence_text(kSilenceBound)},
      {"a page that keeps working past the job's bound",
       [](FakeViews& v) {
         // Progress every ten seconds keeps the silence bound from being reached, so the job's own
         // bound is what ends it. The loop passes at least the whole of that bound.
         for (auto left = std::chrono::duration_cast<std::chrono::seconds>(kJobBound); left > 0s;
              left -= 10s) {
           v.say(v.opened.size() - 1, Kind::kProgress);
           v.pass(10s);
         }
       },
       too_long_text(kJobBound)},
  };
  for (const auto& [what, end, reason] : cases) {
    auto reply = measure("a.pdf");
    // The view this case opened is the last in the list; its index is kept because the record is
    // read again after the view has gone.
    const std::size_t view = views.opened.size() - 1;
    end(views);
    EXPECT_EQ(reply->error, reason) << what;
    EXPECT_FALSE(reply->answer) << what;
    EXPECT_FALSE(views.opened[view].open) << what;
    // The snapshot must reach this view's index before it is read there, so a short one stops the
    // test here.
    ASSERT_GT(reply->open_then.size(), view) << what;
    EXPECT_FALSE(reply->open_then[view]) << what << ": the view goes before its call fails";
    EXPECT_EQ(service.views(), 0u) << what;
  }
}

// A recording whose process stops or whose page falls silent gets one more try in a fresh view.
// Its call hears nothing of the first end; a second end of the same kind fails it with the reason.
TEST_F(DocumentMeasuringTest, ARecordingWhoseProcessStopsOrFallsSilentIsMeasuredOnceMoreAfresh) {
  struct Case {
    const char* what;
    std::function<void(FakeViews&)> end;
    std::string reason;
  };
  const auto silent = [](FakeViews& v) { v.pass(kSilenceBound); };
  const Case cases[] = {
      {"a crash", [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kCrashed); },
       std::string(kStoppedText)},
      {"a kill from outside", [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kEnded); },
       std::string(kStoppedText)},
      {"a silent page", silent, silence_text(kSilenceBound)},
  };
  for (const auto& [what, end, reason] : cases) {
    for (const std::string type : {"audio", "video"}) {
      auto reply = measure("talk.mp4", Want::kResolution, type);
      // With the first try at index `first`, the second view stands at `first + 1`, so the list
      // holds `first + 2`. The same number after the second end shows that no third view came.
      const std::size_t first = views.opened.size() - 1;
      end(views);
      EXPECT_FALSE(reply->error) << what << ", " << type << ": it waits for its second try";
      EXPECT_FALSE(views.opened[first].open) << what;
      views.pass(0ms);
      ASSERT_EQ(views.opened.size(), first + 2) << what << ": a fresh view measures it";
      ASSERT_EQ(views.opened.back().jobs.size(), 1u) << what;
      EXPECT_EQ(views.opened.back().jobs[0].request.path, "talk.mp4") << what;

      end(views);
      EXPECT_EQ(reply->error, reason) << what << ", " << type << ": the second end fails it";
      EXPECT_EQ(views.opened.size(), first + 2) << what << ": and no third try starts";
      EXPECT_EQ(service.views(), 0u) << what;
    }
  }

  // A recording measured well on its second try answers as any other.
  auto again = measure("walk.mp3", Want::kResolution, "audio");
  // The call stays open across the crash; the pass starts its second view, which answers it like
  // any first try.
  views.opened.back().ended(ProcessEnd::kCrashed);
  views.pass(0ms);
  views.say(views.opened.size() - 1, Kind::kResult, "{}");
  views.pass(0ms);
  EXPECT_EQ(again->answer, "{}");
}

// The second try belongs to one kind of end and one kind of file. Running out of memory, the
// page's own failure and an unreadable answer fail a recording at once, and a document or text
// gets no second try even for a crash or silence.
TEST_F(DocumentMeasuringTest, ARecordingIsNotTriedAgainForItsOwnFailureNorADocumentAtAll) {
  struct Case {
    const char* what;
    std::string type;
    std::function<void(FakeViews&)> end;
  };
  const Case cases[] = {
      {"a recording past the memory limit", "audio",
       [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kOutOfMemory); }},
      {"a recording the page could not measure", "video",
       [](FakeViews& v) { v.say(v.opened.size() - 1, Kind::kFailure, "No duration"); }},
      {"a recording whose answer is unreadable", "audio",
       [](FakeViews& v) {
         v.say(v.opened.size() - 1, Kind::kResult, "[]");
         v.pass(0ms);
       }},
      {"a document whose process crashed", "pdf",
       [](FakeViews& v) { v.opened.back().ended(ProcessEnd::kCrashed); }},
      {"a text file whose page fell silent", "text", [](FakeViews& v) { v.pass(kSilenceBound); }},
  };
  for (const auto& [what, type, end] : cases) {
    // Each case ends its view, so none is warm for the next, and a single new view per case proves
    // there was no second try.
    const std::size_t before = views.opened.size();
    auto reply = measure("a.file", Want::kResolution, type);
    end(views);
    views.pass(0ms);
    EXPECT_TRUE(reply->error) << what;
    EXPECT_EQ(views.opened.size(), before + 1) << what << ": no view measures it again";
  }
}

// A recording is opened with the largest 64-bit number as its bound, so in effect with none, while
// the other types get kMaxJobFileBytes. One warm view serves all six files in turn.
TEST_F(DocumentMeasuringTest, ARecordingOfAnySizeIsHandedAndAnyOtherFileWithinTheWholeReadBound) {
  for (const std::string type : {"pdf", "epub", "document", "text", "audio", "video"}) {
    auto reply = measure("a." + type, Want::kResolution, type);
    views.say(views.opened.size() - 1, Kind::kResult, "{}");
    views.pass(0ms);
    EXPECT_EQ(opened_bounds.back(),
              is_recording(type) ? std::numeric_limits<std::uint64_t>::max() : kMaxJobFileBytes)
        << type;
  }
}

TEST_F(DocumentMeasuringTest, WhatAPageSaysOfAnotherJobOrAfterItsEndChangesNothing) {
  auto reply = measure("a.pdf");
  const std::uint64_t job = views.opened[0].jobs[0].id;
  // Neither message carries the id of the job at work, so the call must stay unanswered, whether
  // the message claims a result or a failure.
  views.opened[0].heard(PageMessage{Kind::kResult, job + 7, "{}"});
  views.opened[0].heard(PageMessage{Kind::kFailure, 0, "made up"});
  views.pass(0ms);
  EXPECT_FALSE(reply->answer || reply->error);

  views.say(0, Kind::kResult, "{}");
  views.pass(0ms);
  ASSERT_TRUE(reply->answer);
  // This carries the id of the finished job. Were it taken, it would fail a call already answered
  // or end a view that is resting.
  views.say(0, Kind::kFailure, "late");
  views.pass(kSilenceBound);  // the finished job's timer looks and finds nothing to end
  EXPECT_EQ(views.open_count(), 1u);
  EXPECT_FALSE(reply->error);
}

// The result was complete before the crash, so its check goes on and the call is answered. The
// view has no process any more, so it must not be kept for the next file.
TEST_F(DocumentMeasuringTest, AViewWhoseProcessEndsWhileItsAnswerIsCheckedIsNotReused) {
  auto reply = measure("a.pdf");
  views.say(0, Kind::kResult, "{}");
  views.opened[0].ended(ProcessEnd::kCrashed);
  views.pass(0ms);
  EXPECT_EQ(reply->answer, "{}");
  EXPECT_EQ(service.views(), 0u);
  auto next = measure("b.pdf");
  EXPECT_EQ(views.opened.size(), 2u);
}

// A view is opened for the call before its file is known to be readable. When the file fails, the
// page has been given nothing, so the view is as good as new and the next call takes it.
TEST_F(DocumentMeasuringTest, AFileThatCannotBeOpenedFailsItsCallAndLeavesItsViewWarm) {
  auto missing = measure("missing.pdf");
  EXPECT_EQ(missing->error, "No such file or directory (os error 2)");
  EXPECT_TRUE(views.opened[0].jobs.empty()) << "the page never got the job";
  auto next = measure("a.pdf");
  EXPECT_EQ(views.opened.size(), 1u);
  EXPECT_EQ(views.opened[0].jobs.size(), 1u);
}

// The size of the file alone decides here: the fake reports no memory size, and an unknown size by
// itself would let the view stay.
TEST_F(DocumentMeasuringTest, AViewWhoseFileWasLargeGoesAfterItsJobAndGivesItsMemoryBack) {
  auto large = measure("large.pdf");
  EXPECT_EQ(views.opened[0].file_sizes, std::vector<std::uint64_t>{kWarmFileBytes + 1});
  views.say(0, Kind::kResult, "{}");
  views.pass(0ms);
  EXPECT_EQ(large->answer, "{}");
  EXPECT_FALSE(views.opened[0].open);
  EXPECT_EQ(service.views(), 0u);
}

// The bound itself still counts as light: exactly kWarmMemoryBytes stays and one byte more goes. A
// process whose size is not known is kept.
TEST_F(DocumentMeasuringTest, AViewWhoseProcessHoldsMuchAfterItsJobGoesAndALightOneStaysWarm) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> resident;
    bool warm;
  };
  const Case cases[] = {
      {"a light process", kWarmMemoryBytes / 4, true},
      {"a process at the bound", kWarmMemoryBytes, true},
      {"a process of unknown size", std::nullopt, true},
      {"a process holding more than the bound", kWarmMemoryBytes + 1, false},
  };
  for (const auto& [what, resident, warm] : cases) {
    auto reply = measure("a.pdf");
    const std::size_t view = views.opened.size() - 1;
    // Set before the result is spoken, since the service asks for the size when it decides whether
    // the finished view may stay.
    views.opened[view].resident = resident;
    views.say(view, Kind::kResult, "{}");
    views.pass(0ms);
    EXPECT_EQ(reply->answer, "{}") << what;
    EXPECT_EQ(views.opened[view].open, warm) << what;
    EXPECT_EQ(service.views(), warm ? 1u : 0u) << what;
    views.pass(kIdleBound);  // the warm view goes before the next case
  }
}

// Follows one pool through prepare's choices. It opens a view when none is ready and there is
// room, does nothing when one is ready, when two are at work or when a call waits, and stays quiet
// when a view cannot be made.
TEST_F(DocumentMeasuringTest, PrepareStartsAViewOnlyWhenNoneIsReadyAndNothingWaits) {
  service.prepare();
  service.prepare();
  ASSERT_EQ(views.opened.size(), 1u) << "one view is ready, and no second";
  EXPECT_TRUE(views.opened[0].jobs.empty());
  views.pass(kIdleBound);
  EXPECT_EQ(service.views(), 0u) << "a view nobody used goes when idle";

  service.prepare();
  // The first prepared view went idle, so the second one is at index 1. It takes a.pdf without
  // another being opened.
  auto a = measure("a.pdf");
  ASSERT_EQ(views.opened.size(), 2u) << "the prepared view takes the next file";
  EXPECT_EQ(views.opened[1].jobs.size(), 1u);
  service.prepare();
  service.prepare();
  EXPECT_EQ(views.opened.size(), 3u) << "one more is ready beside the one at work";

  // The ready view at index 2 takes b.pdf, which puts two at work. From here prepare has no room,
  // and c.pdf has to wait until view 1 is done.
  auto b = measure("b.pdf");
  service.prepare();
  EXPECT_EQ(views.opened.size(), 3u) << "the views at once are all at work";
  auto c = measure("c.pdf");
  service.prepare();
  EXPECT_EQ(views.opened.size(), 3u) << "a call waits for the views at work";
  views.say(1, Kind::kResult, "{}");
  views.pass(0ms);
  EXPECT_EQ(views.opened[1].jobs.back().request.path, "c.pdf");

  views.pass(kIdleBound);  // the busy views' jobs fail silent, and every view goes
  views.refuse = true;
  service.prepare();
  EXPECT_EQ(service.views(), 0u) << "a view that cannot be made is not prepared";
}

// The opener's error reaches the call as it is. The failed attempt holds no place, so the next
// call gets a view as soon as one can be made.
TEST_F(DocumentMeasuringTest, AViewThatCannotBeMadeFailsTheCallThatWaitedForIt) {
  views.refuse = true;
  auto reply = measure("a.pdf");
  EXPECT_EQ(reply->error, "no display");
  views.refuse = false;
  auto next = measure("b.pdf");
  EXPECT_EQ(views.opened.size(), 1u);
}

}  // namespace
}  // namespace pellory::measuring
