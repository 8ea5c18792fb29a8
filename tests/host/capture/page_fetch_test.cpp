/*
 * Checks how a web answer becomes a page's text and address, or a refusal with an exact message.
 * The first tests call page_from_answer, page_text and looks_binary on answers and bytes built in
 * memory, so status, type, size and decoding are settled without a network. The FetchPage tests
 * then send real requests through fetch_page to a server on this machine and expect the same
 * messages, with redirects, sent headers, time limits and refused addresses added. Most limits are
 * tested on both sides, so a bound moved by one shows up as a failed case.
 */
#include "capture/page_fetch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "capture/page_capture.hpp"
#include "plugins/local_http_server.hpp"
#include "shell/plugins/url_scope.hpp"

namespace pellory::capture {
namespace {

namespace plugins = shell::plugins;
using pellory::testing::LocalHttpServer;

// U+FFFD, the Unicode replacement character, as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kRequested = "https://example.org/story";
const std::string kFileReason = "The link leads to a file, not a web page";

// The default address differs from kRequested on purpose: a test can then tell whether a page took
// its address from the answer or from the request.
plugins::HttpResponse answer(long status, plugins::Headers headers, std::string body,
                             std::string url = "https://example.org/final") {
  plugins::HttpResponse response;
  response.status = status;
  response.url = std::move(url);
  response.headers = std::move(headers);
  response.body = std::move(body);
  return response;
}

const plugins::Headers kHtml{{"Content-Type", "text/html"}};

TEST(PageFromAnswer, RefusesWhatIsNoPageWithTheFrontEndsReasons) {
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // One byte past the bound. A body of exactly kMaxFetchedPageBytes is accepted in the next test,
  // so the bound itself is allowed.
  const std::string too_large(kMaxFetchedPageBytes + 1, 'x');
  // The statuses 199 and 300 sit just outside the accepted range, whose ends 200 and 299 pass in
  // the next test. Header names match in either case, and two headers of one name are read as a
  // single list: "text/html" and "text/plain" become "text/html, text/plain", which is no page
  // type. When the type is at fault the message names it, trimmed and in lower case; when the
  // bytes are, it is kFileReason. The NUL case gives its length, 10, since a plain literal would
  // end at the NUL.
  const struct {
    const char* name;
    plugins::HttpResponse answer;
    std::string reason;
  } cases[] = {
      {"not found", answer(404, kHtml, "<h1>gone</h1>"), "The page answered HTTP 404"},
      {"server error", answer(500, kHtml, "<h1>oops</h1>"), "The page answered HTTP 500"},
      {"just past the success range", answer(300, kHtml, ""), "The page answered HTTP 300"},
      {"just before the success range", answer(199, kHtml, ""), "The page answered HTTP 199"},
      {"a typed file", answer(200, {{"content-type", "application/pdf"}}, pdf),
       "The link leads to a file (application/pdf), not a web page"},
      {"a type read without case or parameters",
       answer(200, {{"CONTENT-TYPE", " Application/Octet-Stream ; x=1"}}, "<p>words</p>"),
       "The link leads to a file (application/octet-stream), not a web page"},
      {"two types joined as one list",
       answer(200, {{"Content-Type", "text/html"}, {"content-type", "text/plain"}}, "<p>x</p>"),
       "The link leads to a file (text/html, text/plain), not a web page"},
      {"an untyped body that is not UTF-8", answer(200, {}, "<p>caf\xE9 \xFF\xFE</p>"),
       kFileReason},
      {"a NUL in a typed page", answer(200, kHtml, std::string("<p>a\0b</p>", 10)), kFileReason},
      {"a PDF served as a page", answer(200, kHtml, pdf), kFileReason},
      {"a page past the bound", answer(200, kHtml, too_large), std::string(kPageTooLargeText)},
  };
  for (const auto& c : cases) {
    const auto page = page_from_answer(c.answer, kRequested);
    // An assertion that ends the test, not just the case, because the next line reads error(),
    // which only a refusal has.
    ASSERT_FALSE(page) << c.name;
    EXPECT_EQ(page.error().message, c.reason) << c.name;
  }
}

TEST(PageFromAnswer, ReadsPagesAsABrowserDecodesThem) {
  // One byte short of the sample, so of the three-byte euro sign that follows only the lead byte
  // E2 falls inside it. The whole character must still come through in the page.
  const std::string ascii_head(kSniffBytes - 1, 'a');
  // A Content-Type with nothing before its semicolon counts as missing, so the body is judged by
  // its bytes. A declared page type changes how broken UTF-8 is treated: "caf\xE9!" is repaired
  // here under text/html, while broken bytes without a type are refused as a file in the test
  // above.
  const struct {
    const char* name;
    plugins::HttpResponse answer;
    std::string html;
  } cases[] = {
      {"a page with parameters",
       answer(200, {{"content-type", "text/html; charset=utf-8"}}, "<p>x"), "<p>x"},
      {"an XHTML page", answer(201, {{"Content-Type", "application/xhtml+xml"}}, "<p/>"), "<p/>"},
      {"an untyped page of UTF-8", answer(299, {}, "<p>caf\xC3\xA9</p>"), "<p>caf\xC3\xA9</p>"},
      {"an empty type is no type", answer(200, {{"Content-Type", " ; charset=utf-8"}}, "<p>"),
       "<p>"},
      // The look at the first bytes does not count a character cut at its end as broken.
      {"an untyped character cut by the sample's end", answer(200, {}, ascii_head + "\xE2\x82\xAC"),
       ascii_head + "\xE2\x82\xAC"},
      {"a NUL past the sample", answer(200, kHtml, std::string(kSniffBytes, 'a') + '\0'),
       std::string(kSniffBytes, 'a') + '\0'},
      {"broken UTF-8 in a typed page, replaced", answer(200, kHtml, "<p>caf\xE9!</p>"),
       "<p>caf" + kReplacement + "!</p>"},
      {"a byte-order mark dropped", answer(200, kHtml, "\xEF\xBB\xBF<p>x</p>"), "<p>x</p>"},
      {"a page at the bound", answer(200, kHtml, std::string(kMaxFetchedPageBytes, 'x')),
       std::string(kMaxFetchedPageBytes, 'x')},
  };
  for (const auto& c : cases) {
    const auto page = page_from_answer(c.answer, kRequested);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // page that was read.
    ASSERT_TRUE(page) << c.name << ": " << page.error().message;
    EXPECT_EQ(page.value().html, c.html) << c.name;
    EXPECT_EQ(page.value().url, "https://example.org/final") << c.name;
  }
}

TEST(PageFromAnswer, AnAnswerWithoutItsAddressIsTheRequestedOne) {
  // The empty last argument stands for an answer that does not say where it came from.
  const auto page = page_from_answer(answer(200, kHtml, "<p>x</p>", ""), kRequested);
  ASSERT_TRUE(page);
  EXPECT_EQ(page.value().url, kRequested);
}

TEST(PageText, ReplacesEachBrokenSequenceAsTheWebDecoderDoes) {
  const std::string r = kReplacement;
  // A run of bytes that could still have become a character gets one replacement: F0 9F 98 lacks
  // only its last byte. Where the second byte is already impossible, each byte gets its own: ED
  // allows 80 to 9F next, so A0 cannot follow it, and F4 allows at most 8F, so 90 cannot. The
  // first of these literals is split before "A" because a hex escape would otherwise take the
  // letter in as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
      {"\xF0\x9F\x98"
       "A",
       r + "A"},                                       // a sequence cut short: one replacement
      {"\xC0\xAF", r + r},                             // an overlong form: each byte
      {"\xED\xA0\x80", r + r + r},                     // a surrogate: each byte
      {"\xF4\x90\x80\x80", r + r + r + r},             // past U+10FFFF: each byte
      {"\x80x", r + "x"},                              // a lone continuation byte
      {"end \xE2\x82", "end " + r},                    // cut by the end of the body
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only the first mark is dropped
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(page_text(bytes), text) << bytes;
}

TEST(LooksBinary, TellsFilesFromTextByTheirFirstBytes) {
  // Two bytes short of the sample, so two added bytes fill it exactly. F0 9F there may be a
  // character cut by the sample's end and passes. E0 80 is wrong already, since E0 needs A0 to BF
  // next, and C0 begins no character, so neither is excused as a cut.
  const std::string head(kSniffBytes - 2, 'a');
  const struct {
    const char* name;
    std::string bytes;
    // Whether the answer declared a type. Broken UTF-8 counts as binary only without one; a PDF
    // mark at the start or a NUL counts even with one.
    bool typed;
    bool binary;
  } cases[] = {
      {"text", "<p>hello</p>", false, false},
      {"a PDF's mark", "%PDF-1.7", true, true},
      {"a mark that is not at the start", " %PDF-1.7", true, false},
      {"a NUL", std::string("ab\0", 3), true, true},
      {"broken UTF-8 with a type", "caf\xE9!", true, false},
      {"broken UTF-8 without a type", "caf\xE9!", false, true},
      {"a character cut at the sample's end", head + "\xF0\x9F", false, false},
      {"a cut that was broken already", head + "\xE0\x80", false, true},
      {"a lone lead byte that begins nothing", head + "a\xC0", false, true},
      {"a body that ends in a cut character", "ok \xE2\x82", false, false},
      {"broken UTF-8 past the sample", std::string(kSniffBytes, 'a') + "\xFF", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(looks_binary(c.bytes, c.typed), c.binary) << c.name;
}

class FetchPage : public ::testing::Test {
 protected:
  // Asks the local server for a path. Tests of other addresses call fetch_page themselves.
  Result<FetchedPage> fetch(const std::string& path, plugins::Headers headers = {},
                            std::chrono::seconds timeout = kPageRequestTimeout) {
    return fetch_page(server.url(path), std::move(headers), cancelled, timeout);
  }

  LocalHttpServer server;
  // Handed to every request and left false, so no failure in these tests comes from a cancelled
  // fetch.
  std::atomic<bool> cancelled{false};
};

TEST_F(FetchPage, ReadsTheFinalPageWithItsAddressAsBase) {
  server.add_route("/page", "200 OK", "<p>caf\xE9</p>", "Content-Type: text/html\r\n");
  // The answer must carry the address where the redirect ended, not the one asked for; links in
  // the page resolve against it.
  server.add_route("/moved", "302 Found", "", "Location: /page\r\n");
  const auto page = fetch("/moved");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page.value().url, server.url("/page"));
  EXPECT_EQ(page.value().html, "<p>caf" + kReplacement + "</p>");
}

TEST_F(FetchPage, SendsTheFrontEndsHeaders) {
  // No route is added for this path: the test relies on the server's /echo giving back the
  // request's header lines.
  const auto page = fetch("/echo", {{"User-Agent", "Probe/1"}, {"Accept-Language", "en"}});
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_NE(page.value().html.find("User-Agent: Probe/1\r\n"), std::string::npos);
  // The line end is part of the search, so a longer value such as "en-US" would not match.
  EXPECT_NE(page.value().html.find("Accept-Language: en\r\n"), std::string::npos);
}

TEST_F(FetchPage, FailsWithTheFrontEndsReasons) {
  server.add_route("/large", "200 OK", std::string(kMaxFetchedPageBytes + 1, 'x'),
                   "Content-Type: text/html\r\n");
  server.add_route("/missing", "404 Not Found", "<h1>gone</h1>", "Content-Type: text/html\r\n");
  server.add_route("/pdf", "200 OK", "%PDF-1.4\n", "Content-Type: application/pdf\r\n");
  const std::pair<const char*, std::string> cases[] = {
      {"/large", std::string(kPageTooLargeText)},
      {"/missing", "The page answered HTTP 404"},
      {"/pdf", "The link leads to a file (application/pdf), not a web page"},
  };
  // The same messages as for answers built in memory, now after a real transfer.
  for (const auto& [path, reason] : cases) {
    const auto page = fetch(path);
    ASSERT_FALSE(page) << path;
    EXPECT_EQ(page.error().message, reason) << path;
  }
}

// A socket that listens but is never accepted: the system completes the connection, and the
// request then waits for an answer that never comes.
class SilentSite {
 public:
  SilentSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind. Tests running side by side
    // then do not compete for a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    // Holds the buffer's size on the way in and the address's size on the way out. The chosen port
    // can be read only after this call, which is why the URL is built last.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~SilentSite() { ::close(listener_); }
  // The object owns its descriptor; a copy would close the same number a second time.
  SilentSite(const SilentSite&) = delete;
  SilentSite& operator=(const SilentSite&) = delete;
  const std::string& url() const { return url_; }

 private:
  int listener_ = -1;
  std::string url_;
};

TEST_F(FetchPage, ASiteThatDoesNotAnswerInTimeFailsSo) {
  // Must live through the loop: closing the listener would end the waiting connection, and the
  // request would fail for another reason than time.
  SilentSite silent;
  // No answer at all, and an answer whose body stops coming after its headers.
  for (const std::string& url : {silent.url(), server.url("/slow")}) {
    // One second in place of kPageRequestTimeout, since both cases wait for the whole limit to
    // pass.
    const auto page = fetch_page(url, {}, cancelled, std::chrono::seconds(1));
    ASSERT_FALSE(page) << url;
    EXPECT_EQ(page.error().message, kSiteTimeoutText) << url;
  }
}

TEST_F(FetchPage, OnlyWebAddressesAreFetched) {
  // The refusal quotes the address after the fixed text, so a reader of the message sees what was
  // turned down.
  const auto page = fetch_page("file:///etc/hostname", {}, cancelled);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message,
            std::string(plugins::kUrlNotAllowedText) + "file:///etc/hostname");
}

}  // namespace
}  // namespace pellory::capture
