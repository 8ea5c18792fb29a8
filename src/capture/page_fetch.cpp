/*
 * Requests a web page over HTTP and turns the answer into page text or a reason why it is not a
 * page. fetch_page makes the request and rewords two transport failures, then page_from_answer
 * judges the answer by status, declared type, first bytes and size, in that order, so the first
 * check that fails gives the reason. The body is decoded only after all of them pass. Nothing is
 * kept between calls.
 */
#include "capture/page_fetch.hpp"

#include <curl/curl.h>

#include <utility>

#include "capture/page_capture.hpp"
#include "lib/file_write.hpp"

namespace pellory::capture {

namespace {

namespace plugins = shell::plugins;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_page_type(std::string_view type) {
  return type == "text/html" || type == "application/xhtml+xml";
}

char lower(char c) {
  // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). Bytes outside A to Z stay as they are,
  // whatever the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // At least one character is not a space here, so the second search cannot fail.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string not_a_page_text(const std::optional<std::string>& type) {
  if (!type) return "The link leads to a file, not a web page";
  return "The link leads to a file (" + *type + "), not a web page";
}

std::optional<std::string> media_type(const plugins::Headers& headers) {
  std::string joined;
  bool named = false;
  for (const auto& [name, value] : headers) {
    if (!same_name(name, "content-type")) continue;
    if (named) joined += ", ";
    joined += value;
    named = true;
  }
  const std::string_view whole = joined;
  // Everything from the first semicolon on is cut, so "Text/HTML; charset=utf-8" ends as
  // "text/html". Two plain "text/html" headers give "text/html, text/html", which is_page_type
  // does not accept.
  std::string type(trimmed(whole.substr(0, whole.find(';'))));
  for (char& c : type)
    c = lower(c);
  if (type.empty()) return std::nullopt;
  return type;
}

bool looks_binary(std::string_view bytes, bool typed) {
  const std::string_view head = bytes.substr(0, kSniffBytes);
  if (head.find('\0') != std::string_view::npos) return true;
  if (head.starts_with(kPdfMark)) return true;
  if (typed) return false;
  return !is_utf8_prefix(head);
}

std::string page_text(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return lossy_utf8(bytes);
}

Result<FetchedPage> page_from_answer(plugins::HttpResponse answer, std::string_view requested) {
  if (answer.status < 200 || answer.status > 299) {
    return fail(std::string(kHttpStatusText) + std::to_string(answer.status));
  }
  const auto type = media_type(answer.headers);
  if (type && !is_page_type(*type)) return fail(not_a_page_text(type));
  // The reason names no type here, since the bytes contradict the one given, if any.
  if (looks_binary(answer.body, type.has_value())) return fail(not_a_page_text(std::nullopt));
  if (answer.body.size() > kMaxFetchedPageBytes) return fail(std::string(kPageTooLargeText));
  return FetchedPage{answer.url.empty() ? std::string(requested) : std::move(answer.url),
                     page_text(answer.body)};
}

Result<FetchedPage> fetch_page(const std::string& url, plugins::Headers headers,
                               const std::atomic<bool>& cancelled, std::chrono::seconds timeout) {
  const plugins::HttpRequest request{.url = url, .headers = std::move(headers), .timeout = timeout};
  auto answer = plugins::http_fetch(request, cancelled, kMaxFetchedPageBytes);
  if (!answer) {
    // Failures are told apart by their text alone: the size limit by how the message begins, the
    // timeout by curl's exact wording.
    const std::string& reason = answer.error().message;
    if (reason.starts_with(plugins::kBodyTooLargeText)) return fail(std::string(kPageTooLargeText));
    // A site that sends nothing, or stops sending, by the time limit fails as the front end's
    // own request does at its limit.
    if (reason == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) {
      return fail(std::string(kSiteTimeoutText));
    }
    return answer.error();
  }
  return page_from_answer(std::move(answer).value(), url);
}

}  // namespace pellory::capture
