#pragma once

// The HTTP plug-in's one request: libcurl in the calling thread (a thread of the blocking pool),
// http and https only, redirects followed within the same two schemes, the body held to a limit,
// and a cancel flag that the page's cancel command sets.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace pellory::shell::plugins {

// The largest response body kept: pages, covers and service answers are far smaller, and a
// peer that sends more must not make us hold it all.
inline constexpr std::size_t kMaxResponseBodyBytes = 64 * 1024 * 1024;
// Redirects followed before the request fails, as browsers bound them.
inline constexpr long kMaxRedirects = 20;
// The host's own bound on one request: the page cancels after 20 s, and a request whose page
// went away must still end and give its thread back.
inline constexpr std::chrono::seconds kRequestTimeout{120};
inline constexpr std::chrono::seconds kConnectTimeout{30};

inline constexpr std::string_view kCancelledText = "Request cancelled";
inline constexpr std::string_view kBodyTooLargeText = "the response body is larger than ";
inline constexpr std::string_view kBadHeaderText = "invalid request header: ";
inline constexpr std::string_view kBadMethodText = "invalid request method: ";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  Headers headers = {};
  std::optional<std::string> body = std::nullopt;
  std::chrono::seconds timeout = kRequestTimeout;  // the whole request, redirects included
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  Headers headers;  // of the final response
  std::string body;
};

// Runs one request; `cancelled` is read while it runs. Fails with the refusal, the transfer's
// error, kCancelledText or the size limit's text.
Result<HttpResponse> http_fetch(const HttpRequest& request, const std::atomic<bool>& cancelled,
                                std::size_t body_limit = kMaxResponseBodyBytes);

// The cancel flags of the requests in flight, keyed by the calling window and the page's id.
class FetchRegistry {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  // A fresh flag for the request; an id still in use is refused.
  Result<Flag> begin(const std::string& window, std::uint64_t id);
  void end(const std::string& window, std::uint64_t id);
  // Sets the flag of a request in flight; an unknown id is no error (it may have just ended).
  void cancel(const std::string& window, std::uint64_t id);

 private:
  std::mutex mutex_;  // guards only lookups and changes of the map
  std::map<std::pair<std::string, std::uint64_t>, Flag> flags_;
};

}  // namespace pellory::shell::plugins
