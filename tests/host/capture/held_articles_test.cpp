/*
 * Checks how an article's markdown waits in the host until its images have names, and then becomes
 * the final text. hold_markdown moves the markdown out of an answer into HeldArticles and leaves
 * an id and a length; take gives the article back once for that id. with_image_names puts names
 * into the marked places, and page_text does so after checking that the names fit the article's
 * images. The store tests move a clock by hand, so expiry is checked without waiting.
 */
#include "capture/held_articles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellory::capture {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kMark = "pellory-image-0123456789abcdef0123456789abcdef";

// A place is the mark, a dash, the image number counted from 1, and a closing dash. The closing
// dash ends the number, so that 1 and 10 stay distinct.
std::string place(int number) {
  return kMark + "-" + std::to_string(number) + "-";
}

struct Replacement {
  const char* what;
  std::string markdown;
  std::vector<std::string> names;
  std::string expected;
};

// A place numbered n takes names[n - 1], so place(10) with ten names gives "10.j". Whatever is not
// a whole place with a number in range is copied as it stands.
TEST(WithImageNames, PutsEachNameInItsImagesPlacesAndKeepsEverythingElse) {
  const std::vector<Replacement> cases = {
      {"no images", "plain text", {}, "plain text"},
      {"one image", "![](" + place(1) + ")", {"1.png"}, "![](1.png)"},
      {"image 1 is not the start of image 10",
       place(10) + " " + place(1),
       {"1.a", "2.b", "3.c", "4.d", "5.e", "6.f", "7.g", "8.h", "9.i", "10.j"},
       "10.j 1.a"},
      {"the same image twice", place(2) + place(2), {"x", "2.gif"}, "2.gif2.gif"},
      {"a failed download keeps its address",
       "![](" + place(1) + ")",
       {"https://example.com/a.png"},
       "![](https://example.com/a.png)"},
      {"a number past the images stays", place(3), {"1.png"}, place(3)},
      {"image 0 stays", place(0), {"1.png"}, place(0)},
      {"a leading zero stays", kMark + "-01-", {"1.png"}, kMark + "-01-"},
      {"a mark without its closing dash stays", kMark + "-1", {"1.png"}, kMark + "-1"},
      {"a mark cut at the end stays", "a " + kMark, {"1.png"}, "a " + kMark},
      {"another mark stays",
       "pellory-image-ffffffffffffffffffffffffffffffff-1-",
       {"1.png"},
       "pellory-image-ffffffffffffffffffffffffffffffff-1-"},
      {"a broken mark before a whole one", kMark + "-x" + place(1), {"1.png"}, kMark + "-x1.png"},
      {"text around and multibyte characters", "é " + place(1) + " ü", {"1.svg"}, "é 1.svg ü"},
  };
  for (const auto& c : cases) {
    auto text = with_image_names(c.markdown, kMark, c.names);
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(text.value(), c.expected) << c.what;
  }
}

TEST(WithImageNames, RefusesAResultPastTheWriteBound) {
  // Every place becomes a long address: the text would grow past any file the page may write.
  const std::string address = "https://example.com/" + std::string(60 * 1024, 'a');
  // Each place is 49 bytes and would be replaced by 61,460, so 5,000 of them turn about 245 KB of
  // markdown into about 307 MB. The input alone is small; the bound concerns the result.
  std::string markdown;
  for (int i = 0; i < 5000; ++i)
    markdown += place(1);
  auto text = with_image_names(markdown, kMark, std::vector<std::string>{address});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, kPageTooLargeToWriteText);
}

// A name fits image n if it is n, a dot and a short lower-case extension, or exactly that image's
// own address, as after a failed download. The list must have one name for each image, in image
// order.
TEST(PageText, AcceptsOnlyNamesOfTheCapturesOwnImages) {
  const HeldArticle article{place(1) + place(2), kMark, {"https://a.test/1", "https://a.test/2"}};
  struct Case {
    std::vector<std::string> names;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{"1.jpg", "2.webp"}, true},
      {{"https://a.test/1", "2.png"}, true},
      {{"1.jpg"}, false},                      // too few
      {{"1.jpg", "2.png", "3.png"}, false},    // too many
      {{"2.jpg", "1.png"}, false},             // numbers swapped
      {{"1.jpg", "2./png"}, false},            // a path separator
      {{"1.jpg", "../2.png"}, false},          // another folder
      {{"1.jpg", "2."}, false},                // no extension
      {{"1.JPG", "2.png"}, false},             // not the page's lower case
      {{"1.jpg", "https://a.test/1"}, false},  // another image's address
      {{"1.jpg", "2.png\n"}, false},           // a line break
      {{"1." + std::string(17, 'a'), "2.png"}, false},
  };
  for (const auto& c : cases) {
    auto text = page_text(article, c.names);
    EXPECT_EQ(static_cast<bool>(text), c.accepted) << c.names[0] << " " << c.names.back();
    if (text) {
      EXPECT_EQ(text.value(), c.names[0] + c.names[1]);
    }
  }
}

// Bytes and units differ: é is two bytes and € three, yet each is one UTF-16 unit, while 😀 takes
// four bytes and two units.
TEST(Utf16Length, CountsAsThePageCountsAStringsLength) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("é€"), 2u);
  EXPECT_EQ(utf16_length("a😀"), 3u);  // a surrogate pair
}

// A clock the test moves.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  // The function reads now through this, so moving now changes what the store sees at its next
  // call. The TestClock must outlive the store, so each test declares it first.
  HeldArticles::Clock clock() {
    return [this] { return now; };
  }
};

HeldArticle article_of(std::string markdown) {
  return HeldArticle{std::move(markdown), kMark, {}};
}

TEST(HeldArticles, EachTextIsTakenOnceUnderAnUnguessableId) {
  TestClock time;
  HeldArticles held(time.clock());
  auto first = held.hold(article_of("one"));
  auto second = held.hold(article_of("two"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(first.value().size(), 2 * kCaptureIdBytes);
  EXPECT_FALSE(held.take("0"));
  auto taken = held.take(second.value());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.value().markdown, "two");
  auto again = held.take(second.value());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kUnknownCaptureText);
  EXPECT_EQ(held.size(), 1u);
}

TEST(HeldArticles, HoldsAtMostItsBoundAndFreesARoomWhenOneIsTaken) {
  TestClock time;
  HeldArticles held(time.clock(), 2);
  auto first = held.hold(article_of("1"));
  // The second id is thrown away, yet its text keeps its room: losing an id frees nothing, so the
  // third hold is refused until the first text is taken.
  ASSERT_TRUE(first && held.hold(article_of("2")));
  auto refused = held.hold(article_of("3"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTooManyHeldText);
  ASSERT_TRUE(held.take(first.value()));
  EXPECT_TRUE(held.hold(article_of("3")));
}

TEST(HeldArticles, DropsATextNotAskedForByItsDeadline) {
  TestClock time;
  HeldArticles held(time.clock(), 1, 10min);
  auto early = held.hold(article_of("early"));
  ASSERT_TRUE(early);
  time.now += 9min;
  EXPECT_EQ(held.size(), 1u);
  // The clock now stands exactly at 10 minutes and the text is already gone: the deadline itself
  // counts as expired. size leaves it out without a take or hold in between.
  time.now += 1min;
  EXPECT_EQ(held.size(), 0u);
  EXPECT_FALSE(held.take(early.value()));
  EXPECT_TRUE(held.hold(article_of("late")));  // the expired one left its room
}

TEST(HoldMarkdown, AnArticleAnswerCarriesItsIdAndSizeInsteadOfItsText) {
  HeldArticles held;
  const json answer = {{"url", "https://a.test/"},
                       {"article",
                        {{"kind", "article"},
                         {"title", "T"},
                         {"words", 3},
                         {"markdown", "a😀 " + place(1)},
                         {"mark", kMark},
                         {"images", {"https://a.test/i.png"}}}}};
  auto kept = hold_markdown(answer, held);
  ASSERT_TRUE(kept);
  const json& article = kept.value()["article"];
  EXPECT_FALSE(article.contains("markdown"));
  // The length is in UTF-16 units: "a😀 " gives 1 + 2 + 1 = 4, and the place is ASCII, so its byte
  // size is also its unit count.
  EXPECT_EQ(article["markdownChars"], 4 + place(1).size());
  EXPECT_EQ(article["title"], "T");
  EXPECT_EQ(article["images"], json({"https://a.test/i.png"}));
  auto taken = held.take(article["capture"].get<std::string>());
  ASSERT_TRUE(taken);
  auto text = page_text(taken.value(), std::vector<std::string>{"1.png"});
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), "a😀 1.png");
}

TEST(HoldMarkdown, OtherAnswersPassUnchangedAndNothingIsHeld) {
  HeldArticles held;
  const json article = {{"kind", "article"},
                        {"words", 1},
                        {"markdown", "x"},
                        {"mark", kMark},
                        {"images", json::array()}};
  // Starts from a valid article and spoils one field, so that a text held by mistake points to the
  // check on that field.
  auto with = [&](const char* key, json value) {
    json changed = article;
    changed[key] = std::move(value);
    return json{{"url", "https://a.test/"}, {"article", changed}};
  };
  const std::vector<json> answers = {
      {{"url", "https://a.test/"}, {"article", {{"kind", "login-wall"}}}},
      {{"url", "https://a.test/"}, {"article", {{"kind", "no-text"}, {"title", "T"}}}},
      with("markdown", 5),
      with("mark", "not-a-mark"),
      with("images", json::array({1})),
      with("images", json(std::vector<std::string>(kMaxArticleImages + 1, "https://a.test/"))),
  };
  // An article with a field of the wrong shape is not an error here: the answer goes through
  // whole, with its markdown still inside.
  for (const json& answer : answers) {
    auto kept = hold_markdown(answer, held);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.value(), answer);
  }
  EXPECT_EQ(held.size(), 0u);
}

TEST(HoldMarkdown, AFullStoreFailsTheCapture) {
  // With room for none, the first hold fails. hold_markdown passes that error on instead of
  // answering with the markdown still inside.
  HeldArticles held(std::chrono::steady_clock::now, 0);
  const json answer = {{"url", "https://a.test/"},
                       {"article",
                        {{"kind", "article"},
                         {"words", 1},
                         {"markdown", "x"},
                         {"mark", kMark},
                         {"images", json::array()}}}};
  auto kept = hold_markdown(answer, held);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message, kTooManyHeldText);
}

}  // namespace
}  // namespace pellory::capture
