/*
 * Runs `http_fetch` against a loopback server with fixed routes, then checks how page calls become
 * requests and responses become JSON. `get` covers the plain cases with a cancel flag that stays
 * false; tests that need a method, headers, a body or cancelling call `http_fetch` themselves. An
 * HTTP error status still counts as a successful fetch, while refusals, a body over the limit and
 * cancelling come back as errors, told apart by the start of their message. The `HttpCommands`
 * test needs no server, since it only converts values.
 */
#include "shell/plugins/http_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "local_http_server.hpp"
#include "shell/plugins/http_commands.hpp"
#include "shell/plugins/url_scope.hpp"

namespace pellory::shell::plugins {
namespace {

using testing::LocalHttpServer;

// Compares names exactly, case included, and answers the first match. "(none)" keeps a missing
// header distinct from one whose value is empty.
std::string header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

Result<HttpResponse> get(const std::string& url, std::size_t limit = kMaxResponseBodyBytes) {
  std::atomic<bool> cancelled{false};
  return http_fetch({.url = url}, cancelled, limit);
}

TEST(HttpFetch, AnswersStatusHeadersAndBody) {
  LocalHttpServer server;
  auto response = get(server.url("/hello"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response.value().status, 200);
  EXPECT_EQ(response.value().status_text, "OK");
  EXPECT_EQ(response.value().body, "hello");
  EXPECT_EQ(header(response.value(), "X-Test"), "yes");
  // A 404 is an answer like any other: the fetch succeeds and the status carries the outcome, so
  // `value()` can be read here.
  EXPECT_EQ(get(server.url("/nowhere")).value().status, 404);
}

// The route's `Location` is the relative `/hello`, so the final `url` must be the resolved full
// address, not the one first asked for. A redirect to a `file:` address makes the whole fetch fail
// instead of handing back the 302.
TEST(HttpFetch, FollowsRedirectsWithinWebSchemesOnly) {
  LocalHttpServer server;
  auto redirected = get(server.url("/redirect"));
  ASSERT_TRUE(redirected.ok()) << redirected.error().message;
  EXPECT_EQ(redirected.value().body, "hello");
  EXPECT_EQ(redirected.value().url, server.url("/hello"));
  EXPECT_EQ(header(redirected.value(), "X-Test"), "yes");  // only the final response's headers

  EXPECT_FALSE(get(server.url("/to-file")).ok());
}

TEST(HttpFetch, SendsMethodHeadersAndBody) {
  LocalHttpServer server;
  std::atomic<bool> cancelled{false};
  HttpRequest request{.url = server.url("/echo"),
                      .method = "POST",
                      .headers = {{"Accept", "application/json"}, {"X-Empty", ""}},
                      .body = std::string("{\"a\":1}")};
  auto response = http_fetch(request, cancelled);
  ASSERT_TRUE(response.ok()) << response.error().message;
  // `/echo` returns the request as it arrived on the socket, so these checks see the wire form
  // rather than what `http_fetch` was given.
  const auto& echoed = response.value().body;
  EXPECT_TRUE(echoed.starts_with("POST /echo HTTP/1.1\r\n")) << echoed;
  EXPECT_NE(echoed.find("Accept: application/json\r\n"), std::string::npos) << echoed;
  // A header with an empty value must still be sent. Only the name and colon are matched, which
  // leaves the spacing after them open.
  EXPECT_NE(echoed.find("X-Empty:"), std::string::npos) << echoed;
  EXPECT_TRUE(echoed.ends_with("\r\n\r\n{\"a\":1}")) << echoed;
}

// The route sends exactly 1000 bytes, so a limit of 1000 passes and 999 fails: the limit is
// inclusive, and a body over it is an error, not a shortened body.
TEST(HttpFetch, HoldsTheBodyToTheLimit) {
  LocalHttpServer server;
  EXPECT_TRUE(get(server.url("/big"), 1000).ok());
  auto refused = get(server.url("/big"), 999);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with(kBodyTooLargeText));
}

// Each case must fail with the text of its own check. For the port 1 addresses, a connection error
// would carry another text, so the match shows that the method and headers are examined before any
// connecting. A line break in a method or header value would otherwise start a new line of the
// request.
TEST(HttpFetch, RefusesBeforeSending) {
  const struct {
    HttpRequest request;
    std::string_view error;
  } cases[] = {
      {{.url = "file:///etc/passwd"}, kUrlNotAllowedText},
      {{.url = "ftp://127.0.0.1/x"}, kUrlNotAllowedText},
      {{.url = "http://127.0.0.1:1/", .method = "GET /x HTTP/1.1\r\n"}, kBadMethodText},
      {{.url = "http://127.0.0.1:1/", .headers = {{"X-A", "b\r\nX-Injected: 1"}}}, kBadHeaderText},
      {{.url = "http://127.0.0.1:1/", .headers = {{"Bad Name", "x"}}}, kBadHeaderText},
  };
  std::atomic<bool> cancelled{false};
  for (const auto& c : cases) {
    auto response = http_fetch(c.request, cancelled);
    ASSERT_FALSE(response.ok()) << c.request.url;
    EXPECT_TRUE(response.error().message.starts_with(c.error)) << response.error().message;
  }
}

TEST(HttpFetch, CancelEndsARunningRequest) {
  LocalHttpServer server;
  FetchRegistry registry;
  auto flag = registry.begin("main", 7);
  ASSERT_TRUE(flag.ok());
  EXPECT_FALSE(registry.begin("main", 7).ok());   // an id in use
  EXPECT_TRUE(registry.begin("card-1", 7).ok());  // ids are per window
  // The request runs on the test's own thread, so cancelling needs another. The 300 ms give the
  // fetch time to be under way; `/slow` promises 1000000 bytes but sends one every 200 ms, so it
  // cannot complete first.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    registry.cancel("card-1", 7);  // another window's request is untouched
    registry.cancel("main", 7);
  });
  auto response = http_fetch({.url = server.url("/slow")}, *flag.value());
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
  // is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().message, kCancelledText);
}

Call fetch_call(nlohmann::json args) {
  Call call;
  call.command = "http.fetch";
  call.args = std::move(args);
  return call;
}

TEST(HttpCommands, ReadsRequestsAndWritesResponses) {
  auto request = http_request_from(fetch_call({{"url", "https://example.com/"},
                                               {"method", "PUT"},
                                               {"headers", {{"Accept", "text/html"}}},
                                               {"body", "x"}}));
  ASSERT_TRUE(request.ok()) << request.error().message;
  EXPECT_EQ(request.value().method, "PUT");
  EXPECT_EQ(request.value().headers, (Headers{{"Accept", "text/html"}}));
  EXPECT_EQ(request.value().body, "x");
  // Built with explicit `array` calls because nlohmann::json reads a braced list of pairs that
  // start with a string as an object, which could not hold "A" twice. The list form must keep both
  // values, in order.
  const auto two =
      nlohmann::json::array({nlohmann::json::array({"A", "1"}), nlohmann::json::array({"A", "2"})});
  auto pairs = http_request_from(fetch_call({{"url", "https://a/"}, {"headers", two}}));
  EXPECT_EQ(pairs.value().headers, (Headers{{"A", "1"}, {"A", "2"}}));
  EXPECT_FALSE(http_request_from(fetch_call({{"method", "GET"}})).ok());
  EXPECT_EQ(http_request_from(fetch_call({{"url", "https://a/"}, {"body", 3}})).error().message,
            "command http.fetch: argument `body` must be a string");
  // `{1, 2}` becomes the JSON array [1,2]: a list, but not of name and value pairs, so it is
  // refused with the text that names both accepted shapes.
  EXPECT_EQ(
      http_request_from(fetch_call({{"url", "https://a/"}, {"headers", {1, 2}}})).error().message,
      "command http.fetch: argument `headers` must be an object of texts or a list of [name, "
      "value] texts");

  // The length is given because the body starts with a zero byte, which would end a plain C
  // string. The bytes 00 ff are not valid UTF-8, so the body travels as base64: "AP8=".
  HttpResponse response{200, "OK", "https://a/", {{"A", "1"}}, std::string("\x00\xff", 2)};
  EXPECT_EQ(
      to_json(response).dump(),
      R"({"body":"AP8=","headers":[["A","1"]],"status":200,"statusText":"OK","url":"https://a/"})");
}

}  // namespace
}  // namespace pellory::shell::plugins
