/*
 * Drives PageCapture by hand through whole captures: checking the address, waiting for a turn,
 * opening a window, collecting pieces, and answering with a page, an article or an error.
 * FakeViews keeps the sink, failure callback and timer work that the service hands over, and a
 * test calls them to play the page or let a deadline pass. The order of these calls in a test is
 * therefore the order of events. WatchedReply records the outcome. Separate tests cover the
 * judging of page answers, the decoding of articles and the deadline setting.
 */
#include "capture/page_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <tuple>
#include <vector>

#include "capture/capture_script.hpp"
#include "shell/support.hpp"

namespace pellory::capture {
namespace {

using shell::testing::RecordingReply;

// Views that record what was opened and closed; the test plays the page and the clock.
class FakeViews final : public CaptureViews {
 public:
  struct Opened {
    std::string label;
    std::string url;
    std::optional<std::string> html;
    Reading reading;
    ChunkSink sink;
    FailureSink failed;
    bool open = true;
    bool arrived = true;  // what the window says of its page at the deadline
  };

  class View final : public CaptureView {
   public:
    // Keeps an index into opened instead of a copy, so that what the test sets in the record, such
    // as arrived, shows in the window's answers.
    View(FakeViews& views, std::size_t at) : views_(views), at_(at) {}
    // Destroying the view is what closing a window means here. It writes to the record, so the
    // FakeViews must outlive its views.
    ~View() override {
      views_.opened[at_].open = false;
      views_.log.push_back("closed " + views_.opened[at_].label);
    }
    bool page_arrived() const override { return views_.opened[at_].arrived; }

   private:
    FakeViews& views_;
    std::size_t at_;
  };

  Result<std::unique_ptr<CaptureView>> open(const std::string& label, const std::string& url,
                                            std::optional<std::string> html, Reading reading,
                                            ChunkSink sink, FailureSink failed) override {
    if (refuse) return fail("no display");
    opened.push_back(
        Opened{label, url, std::move(html), reading, std::move(sink), std::move(failed)});
    return std::unique_ptr<CaptureView>(new View(*this, opened.size() - 1));
  }

  // The delay is dropped and the work kept: a timer goes off when the test calls it, and its place
  // in timers is the order in which it was asked for.
  void after(std::chrono::milliseconds, std::function<void()> work) override {
    timers.push_back(std::move(work));
  }

  std::size_t open_count() const {
    std::size_t count = 0;
    for (const auto& view : opened)
      count += view.open ? 1 : 0;
    return count;
  }

  std::deque<Opened> opened;  // a deque: a running sink or timer may add more
  std::vector<std::string> log;
  bool refuse = false;
  // Last, so it goes first: its work holds sessions whose windows report here when they close.
  std::deque<std::function<void()>> timers;
};

// The answer of a capture, and whether its window was closed by the time it came.
class WatchedReply final : public shell::Reply {
 public:
  explicit WatchedReply(FakeViews& views) : views_(views) {}
  void ok(nlohmann::ordered_json answer) override {
    value = std::move(answer);
    // Compares totals instead of looking for one window: it turns true as soon as any opened
    // window has closed. It therefore tells about the answered capture's own window in tests where
    // that one is the first to close.
    closed_first = views_.open_count() < views_.opened.size();
  }
  void fail(std::string text) override { error = std::move(text); }
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
  bool closed_first = false;

 private:
  FakeViews& views_;
};

std::string page_text(const std::string& url, const std::string& html) {
  return nlohmann::json{{"url", url}, {"html", html}}.dump();
}

// Escapes every byte, needed or not, so that quotes, slashes and percent signs in a JSON text
// survive inside an address. For "{", 0x7B, the high half 7 gives '7' and the low half 11 gives
// 'B', which makes %7B.
std::string chunk(std::size_t index, std::size_t count, const std::string& piece) {
  std::string encoded;
  // Unsigned, because a byte such as 0xC3 would be negative in a signed char and index outside the
  // digit table.
  for (unsigned char c : piece) {
    static const char* hex = "0123456789ABCDEF";
    encoded += {'%', hex[c >> 4], hex[c & 15]};
  }
  return "pellory-capture://chunk/" + std::to_string(index) + "/" + std::to_string(count) + "/" +
         encoded;
}

class PageCaptureTest : public ::testing::Test {
 protected:
  // The function passed to the service runs its work on the spot, so an outcome is in the reply as
  // soon as the triggering call returns. The reply is shared with the service and stays readable
  // after the capture ends.
  std::shared_ptr<WatchedReply> capture(const std::string& url, Reading reading = Reading::kPage) {
    auto reply = std::make_shared<WatchedReply>(views);
    service.capture(
        url, reply, [](std::function<void()> work) { work(); }, reading);
    return reply;
  }

  static std::size_t label_number(const std::string& label) {
    return std::stoul(label.substr(kLabelPrefix.size()));
  }

  // Declared before service, so it is built first and destroyed last; the service opens its
  // windows and timers through this object.
  FakeViews views;
  static constexpr std::size_t kPageBytes = 4096;  // small, so that a test page can outgrow it
  PageCapture service{views, kDeadline, kPageBytes};
};

TEST_F(PageCaptureTest, AnswersThePageOnceAllPiecesArrivedAndClosesItsWindowFirst) {
  auto reply = capture("https://example.org/story");
  ASSERT_EQ(views.opened.size(), 1u);
  EXPECT_EQ(views.opened[0].url, "https://example.org/story");
  EXPECT_TRUE(views.opened[0].label.starts_with(kLabelPrefix));

  const std::string text = page_text("https://example.org/story", "<html>é</html>");
  // The cut is at byte 30 of 60, past the é at byte 15, since each piece has to be valid UTF-8 by
  // itself. Sending the second half first also shows that arrival order does not matter.
  const std::size_t cut = text.size() / 2;
  views.opened[0].sink(chunk(1, 2, text.substr(cut)));
  EXPECT_FALSE(reply->value || reply->error);
  views.opened[0].sink(chunk(0, 2, text.substr(0, cut)));
  ASSERT_TRUE(reply->value) << reply->error.value_or("");
  EXPECT_EQ((*reply->value)["html"], "<html>é</html>");
  EXPECT_TRUE(reply->closed_first);

  views.opened[0].sink(chunk(0, 1, page_text("late", "")));  // after the end: nothing
  views.timers[0]();                                         // the deadline of a settled capture
  EXPECT_EQ((*reply->value)["url"], "https://example.org/story");
  EXPECT_FALSE(reply->error);
}

TEST_F(PageCaptureTest, RefusedAddressesOpenNoWindowAndTakeNoLabel) {
  auto first = capture("https://a.org/");
  auto refused = capture("ftp://a.org/");
  auto unparsable = capture("a.org");
  auto second = capture("https://b.org/");
  EXPECT_EQ(refused->error, std::string(kNotWebText));
  EXPECT_TRUE(unparsable->error);
  ASSERT_EQ(views.opened.size(), 2u);
  // Consecutive numbers show that the two refused calls in between never drew a label.
  EXPECT_EQ(label_number(views.opened[1].label), label_number(views.opened[0].label) + 1);
}

TEST_F(PageCaptureTest, EveryAddressThatIsNotOnTheWebIsRefusedAsSuch) {
  // The scheme decides, in any letter case and after leading blanks; view-source: and blob: are
  // refused although a web address follows them.
  for (const char* url :
       {"javascript:alert(1)", "JavaScript:void(0)", "  javascript:x", "mailto:a@b.org",
        "data:text/html,<p>x</p>", "about:blank", "file:///etc/passwd", "ftp://a.org/",
        "FILE:///tmp/x", "view-source:https://a.org/", "blob:https://a.org/1"}) {
    EXPECT_EQ(capture(url)->error, std::string(kNotWebText)) << url;
  }
  // These have no scheme to judge, so they are refused too, but with a different error.
  for (const char* url : {"a.org", "/relative/path", "://no-scheme", ""}) {
    auto reply = capture(url);
    ASSERT_TRUE(reply->error) << url;
    EXPECT_NE(reply->error, std::string(kNotWebText)) << url;
  }
  EXPECT_TRUE(views.opened.empty());
  capture("HTTPS://a.org/");
  EXPECT_EQ(views.opened.size(), 1u);
}

TEST_F(PageCaptureTest, APageThatCannotLoadEndsItsCaptureAtOnce) {
  auto reply = capture("http://127.0.0.1:9/");
  auto second = capture("https://a.org/");
  auto third = capture("https://b.org/");
  // Two windows may be open at once, so the third capture waits without one.
  ASSERT_EQ(views.opened.size(), 2u);
  views.opened[0].failed("Could not connect: Connection refused");
  EXPECT_EQ(reply->error, "Could not connect: Connection refused");
  EXPECT_FALSE(views.opened[0].open);
  ASSERT_EQ(views.opened.size(), 3u);  // its turn went to the waiting capture
  views.opened[0].failed("again");     // after the end: nothing
  views.opened[0].sink(chunk(0, 1, page_text("late", "")));
  EXPECT_EQ(reply->error, "Could not connect: Connection refused");
  EXPECT_EQ(views.open_count(), 2u);
  EXPECT_FALSE(second->error || third->error);
}

TEST(RefusedPageAnswer, OnlyASuccessfulHtmlAnswerIsAPage) {
  // Status 0 passes like a success, while 199 shows that the success range has a lower end too.
  // The status has its own message, and the type is compared without regard to case; an empty type
  // is worded as "of no type".
  const std::tuple<unsigned, const char*, std::optional<std::string>> cases[] = {
      {200, "text/html", std::nullopt},
      {204, "application/xhtml+xml", std::nullopt},
      {200, "TEXT/HTML", std::nullopt},
      {0, "text/html", std::nullopt},  // a document the page made itself
      {404, "text/html", "The page answered HTTP 404"},
      {500, "text/html", "The page answered HTTP 500"},
      {199, "text/html", "The page answered HTTP 199"},
      {200, "application/pdf", "The address answered with a file, not a page: application/pdf"},
      {200, "text/plain", "The address answered with a file, not a page: text/plain"},
      {200, "", "The address answered with a file, not a page: of no type"},
  };
  for (const auto& [status, type, expected] : cases) {
    EXPECT_EQ(refused_page_answer(status, type), expected) << status << " " << type;
  }
}

TEST_F(PageCaptureTest, TheDeadlineEndsACaptureWithWhatHeldItUp) {
  // A page that arrived but sent no whole text, and a site that never sent its page whole.
  auto stuck = capture("https://stuck.org/");
  auto silent = capture("https://silent.org/");
  views.opened[0].sink(chunk(0, 2, "{\"url\":"));
  views.opened[1].arrived = false;
  ASSERT_EQ(views.timers.size(), 2u);
  // Both captures are still unfinished when their timers go off, and the window's page_arrived
  // picks the text: true gives kTimeoutText, false gives kSiteTimeoutText.
  views.timers[0]();
  views.timers[1]();
  EXPECT_EQ(stuck->error, std::string(kTimeoutText));
  EXPECT_EQ(silent->error, std::string(kSiteTimeoutText));
  EXPECT_EQ(views.open_count(), 0u);
}

TEST_F(PageCaptureTest, BadTextsAndWindowFailuresAreAnsweredAsText) {
  auto bad = capture("https://bad.org/");
  // A whole text that cannot be read as a page still ends the capture: the window closes and the
  // decoding error becomes the answer.
  views.opened[0].sink(chunk(0, 1, "[1]"));
  ASSERT_TRUE(bad->error);
  EXPECT_NE(bad->error->find("struct CapturedPage"), std::string::npos);
  EXPECT_EQ(views.open_count(), 0u);

  views.refuse = true;
  auto refused = capture("https://c.org/");
  EXPECT_EQ(refused->error, "no display");
  views.refuse = false;
  auto next = capture("https://d.org/");  // the failed window freed its turn
  EXPECT_EQ(views.open_count(), 1u);
}

TEST_F(PageCaptureTest, AtMostTwoWindowsAtOnceAndTheRestWaitInCallOrder) {
  auto a = capture("https://a.org/");
  auto b = capture("https://b.org/");
  auto c = capture("https://c.org/");
  auto d = capture("https://d.org/");
  ASSERT_EQ(views.opened.size(), 2u);
  // The second timer is b's deadline. The freed turn goes to c, which asked before d.
  views.timers[1]();  // b ends
  ASSERT_EQ(views.opened.size(), 3u);
  EXPECT_EQ(views.opened[2].url, "https://c.org/");
  // A good answer frees a turn just as a timeout does, so d follows when a ends.
  views.opened[0].sink(chunk(0, 1, page_text("https://a.org/", "")));
  ASSERT_EQ(views.opened.size(), 4u);
  EXPECT_EQ(views.opened[3].url, "https://d.org/");
  EXPECT_EQ(views.open_count(), 2u);
  EXPECT_TRUE(a->value);
  EXPECT_EQ(b->error, std::string(kTimeoutText));
}

TEST_F(PageCaptureTest, TwoCapturesDoNotSeeEachOthersPieces) {
  auto a = capture("https://a.org/");
  auto b = capture("https://b.org/");
  const std::string text_a = page_text("https://a.org/", "A");
  const std::string text_b = page_text("https://b.org/", "B");
  // Pieces of both texts arrive interleaved, with equal indexes and counts. With one buffer for
  // both, b's piece 1 would complete a's piece 0 into a text that belongs to neither page.
  views.opened[0].sink(chunk(0, 2, text_a.substr(0, 5)));
  views.opened[1].sink(chunk(1, 2, text_b.substr(5)));
  views.opened[1].sink(chunk(0, 2, text_b.substr(0, 5)));
  views.opened[0].sink(chunk(1, 2, text_a.substr(5)));
  EXPECT_EQ((*a->value)["html"], "A");
  EXPECT_EQ((*b->value)["html"], "B");
}

TEST_F(PageCaptureTest, APageTooLargeToKeepEndsAtOnce) {
  auto reply = capture("https://huge.org/");
  // This is 2,049 bytes, so one piece fits in 4,096 and two make 4,098. The second piece would
  // also complete the count, so the size has to be judged before the text is decoded, or the error
  // would be about JSON.
  const std::string half(kPageBytes / 2 + 1, 'x');
  views.opened[0].sink(chunk(0, 2, half));
  views.opened[0].sink(chunk(1, 2, half));
  EXPECT_EQ(reply->error, std::string(kTooLargeText));
  EXPECT_EQ(views.open_count(), 0u);
}

TEST_F(PageCaptureTest, AnArticleCaptureRunsTheReaderAndAnswersItsArticleAsData) {
  auto page = capture("https://a.org/");
  auto article = capture("https://b.org/", Reading::kArticle);
  ASSERT_EQ(views.opened.size(), 2u);
  EXPECT_EQ(views.opened[0].reading, Reading::kPage);
  EXPECT_EQ(views.opened[1].reading, Reading::kArticle);

  const nlohmann::json sent = {{"url", "https://b.org/"},
                               {"article", {{"kind", "article"}, {"words", 3}}},
                               {"extra", "dropped"}};
  views.opened[1].sink(chunk(0, 1, sent.dump()));
  ASSERT_TRUE(article->value) << article->error.value_or("");
  // The answer is rebuilt from url and article, so "extra" is gone, while the article's own fields
  // pass as they came.
  EXPECT_EQ(*article->value, nlohmann::json({{"url", "https://b.org/"},
                                             {"article", {{"kind", "article"}, {"words", 3}}}}));
  EXPECT_TRUE(article->closed_first);
}

TEST_F(PageCaptureTest, GivenHtmlIsShownUnderItsCheckedAddressAndReadLikeALoadedPage) {
  auto reply = std::make_shared<WatchedReply>(views);
  service.capture(
      "https://b.org/story", reply, [](std::function<void()> work) { work(); }, Reading::kArticle,
      "<html><p>fetched</p></html>");
  ASSERT_EQ(views.opened.size(), 1u);
  EXPECT_EQ(views.opened[0].url, "https://b.org/story");
  EXPECT_EQ(views.opened[0].html, "<html><p>fetched</p></html>");
  EXPECT_EQ(views.opened[0].reading, Reading::kArticle);
  const nlohmann::json sent = {{"url", "https://b.org/story"}, {"article", {{"kind", "no-text"}}}};
  views.opened[0].sink(chunk(0, 1, sent.dump()));
  ASSERT_TRUE(reply->value) << reply->error.value_or("");
  EXPECT_EQ((*reply->value)["article"], nlohmann::json({{"kind", "no-text"}}));

  // The base address is held to the same rules as an address to load.
  auto refused = std::make_shared<WatchedReply>(views);
  service.capture(
      "file:///etc/passwd", refused, [](std::function<void()> work) { work(); }, Reading::kArticle,
      "<html></html>");
  EXPECT_EQ(refused->error, std::string(kNotWebText));
  EXPECT_EQ(views.opened.size(), 1u);
  // A capture of an address alone loads it.
  capture("https://a.org/");
  EXPECT_FALSE(views.opened[1].html);
}

TEST(PageCaptureHolding, AnArticlesMarkdownStaysWithTheHostAndItsIdGoesOut) {
  FakeViews views;
  // Declared before the service that points to it, so it is destroyed after it.
  HeldArticles held;
  PageCapture service{views, kDeadline, kMaxPageBytes, &held};
  auto reply = std::make_shared<WatchedReply>(views);
  service.capture(
      "https://b.org/", reply, [](std::function<void()> work) { work(); }, Reading::kArticle);
  const std::string mark = "pellory-image-00000000000000000000000000000000";
  const nlohmann::json sent = {{"url", "https://b.org/"},
                               {"article",
                                {{"kind", "article"},
                                 {"words", 2},
                                 {"markdown", "two words"},
                                 {"mark", mark},
                                 {"images", nlohmann::json::array()}}}};
  views.opened[0].sink(chunk(0, 1, sent.dump()));
  ASSERT_TRUE(reply->value) << reply->error.value_or("");
  const auto& article = (*reply->value)["article"];
  EXPECT_FALSE(article.contains("markdown"));
  // The answer keeps a length, nine for "two words", and an id that fetches the text from the
  // store.
  EXPECT_EQ(article["markdownChars"], 9);
  auto taken = held.take(article["capture"].get<std::string>());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.value().markdown, "two words");
}

TEST(PageCaptureOffMain, TheWholeTextIsJoinedReadAndAnsweredOffTheMainThreadWhileTheNextStarts) {
  FakeViews views;
  std::vector<std::function<void()>> off_main;
  // The last argument is where the service sends the joining and reading. This one only stores the
  // work, so the test can look at the state between a window's end and its answer.
  PageCapture service{views, kDeadline, kMaxPageBytes, nullptr,
                      [&off_main](std::function<void()> work) { off_main.push_back(work); }};
  const auto now = [](std::function<void()> work) { work(); };
  std::vector<std::shared_ptr<WatchedReply>> replies;
  for (const char* url : {"https://a.org/", "https://b.org/", "https://c.org/"}) {
    replies.push_back(std::make_shared<WatchedReply>(views));
    service.capture(url, replies.back(), now, Reading::kArticle);
  }
  ASSERT_EQ(views.opened.size(), 2u);
  const std::string sent =
      nlohmann::json{{"url", "https://a.org/"}, {"article", {{"kind", "no-text"}}}}.dump();
  views.opened[0].sink(chunk(1, 2, sent.substr(7)));
  views.opened[0].sink(chunk(0, 2, sent.substr(0, 7)));
  // The window is gone and the waiting capture has its turn before the text is joined and read.
  EXPECT_FALSE(replies[0]->value || replies[0]->error);
  EXPECT_EQ(views.opened.size(), 3u);
  // Two pieces made one job: the work is sent when the text is whole, not for each piece.
  ASSERT_EQ(off_main.size(), 1u);
  off_main[0]();
  ASSERT_TRUE(replies[0]->value) << replies[0]->error.value_or("");
  EXPECT_EQ((*replies[0]->value)["article"], nlohmann::json({{"kind", "no-text"}}));
  EXPECT_TRUE(replies[0]->closed_first);

  // A failure goes the same way.
  views.opened[1].failed("The page answered HTTP 500");
  // The error also travels as a queued job, the second one, and is in the reply once that job has
  // run.
  ASSERT_EQ(off_main.size(), 2u);
  off_main[1]();
  EXPECT_EQ(replies[1]->error, "The page answered HTTP 500");
}

TEST_F(PageCaptureTest, AnAnnouncedReaderIsWaitedForBeyondTheUsualDeadline) {
  auto page = capture("https://a.org/");
  auto article = capture("https://b.org/", Reading::kArticle);
  for (auto& view : views.opened)
    view.sink(kReadingAddress);
  views.opened[1].sink(kReadingAddress);  // announced again: still one more deadline
  ASSERT_EQ(views.timers.size(), 3u);     // the two usual ones and the reader's
  // Fires both usual deadlines. The page capture ends although its window sent the reading address
  // too; for the article capture that address has put the usual deadline out of force, and
  // timers[2] is the one that ends it.
  views.timers[0]();
  views.timers[1]();
  EXPECT_EQ(page->error, std::string(kTimeoutText));  // a page capture has no reader to wait for
  EXPECT_FALSE(article->value || article->error);
  views.timers[2]();
  EXPECT_EQ(article->error, std::string(kTimeoutText));
  EXPECT_EQ(views.open_count(), 0u);
}

TEST(DecodeArticle, OnlyAnObjectWithAnAddressAndAnArticleObjectIsAnArticle) {
  // Each reason is matched as a part of the message, so the rest of the wording is free. Unlike in
  // decode_page, the array form is refused here.
  const std::pair<const char*, const char*> refused[] = {
      {"not json", "not valid JSON"},
      {"[\"https://a.org/\", {}]", "expected an article"},
      {R"({"article": {}})", "missing field `url`"},
      {R"({"url": 3, "article": {}})", "expected a string"},
      {R"({"url": "https://a.org/"})", "missing object `article`"},
      {R"({"url": "https://a.org/", "article": "<p>x</p>"})", "missing object `article`"},
      {R"({"url": "https://a.org/", "html": "<p>x</p>"})", "missing object `article`"},
  };
  for (const auto& [text, reason] : refused) {
    const auto decoded = decode_article(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_NE(decoded.error().message.find(reason), std::string::npos)
        << text << ": " << decoded.error().message;
  }
  // The kind is not judged at this stage: an unknown "x" passes, since the article is an object.
  const auto decoded = decode_article(R"({"url": "https://a.org/", "article": {"kind": "x"}})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value()["article"]["kind"], "x");
}

TEST(CaptureDeadline, TheEnvironmentCanOnlyShortenIt) {
  // A positive number shorter than kDeadline counts: "2500" gives 2,500 ms, while "90000" does not
  // lengthen the wait. Zero, negative, wordy and empty values fall back to kDeadline as well.
  const std::pair<const char*, std::chrono::milliseconds> cases[] = {
      {"2500", std::chrono::milliseconds(2500)},
      {"90000", kDeadline},
      {"0", kDeadline},
      {"-5", kDeadline},
      {"soon", kDeadline},
      {"", kDeadline},
  };
  for (const auto& [value, expected] : cases) {
    setenv(kDeadlineVariable, value, 1);
    EXPECT_EQ(deadline_from_environment(), expected) << value;
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // run after this one. The checks above are EXPECT, which continue after a failure, so this line
  // is still reached.
  unsetenv(kDeadlineVariable);
  EXPECT_EQ(deadline_from_environment(), kDeadline);
}

}  // namespace
}  // namespace pellory::capture
