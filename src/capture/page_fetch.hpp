#pragma once

// The plain request that follows a refused capture, made in the host: the page is fetched with
// the front end's own request headers and checked the way the front end checks a fetched page
// (its status, its type, a look at its first bytes, its size), then decoded as UTF-8 with
// broken sequences replaced as a browser's decoder replaces them. Its HTML then goes to a
// capture window to be read, so that a page of megabytes never crosses to the front end. The
// failures are the front end's reasons word for word: a card shows the same reason whichever
// side fetched its page.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "shell/plugins/http_fetch.hpp"

namespace pellory::capture {

// The front end's bound on a page it reads (its maxPageBytes): a larger page is refused as too
// large rather than read.
inline constexpr std::size_t kMaxFetchedPageBytes = 10 * 1024 * 1024;
// The front end's time limit of every request: a page not fetched by then fails as the page's
// own request would, as a site that did not answer in time.
inline constexpr std::chrono::seconds kPageRequestTimeout{20};
// How much of an answer is looked at to tell text from a file.
inline constexpr std::size_t kSniffBytes = 4096;

inline constexpr std::string_view kPageTooLargeText = "The page is too large to read";
inline constexpr std::string_view kPdfMark = "%PDF-";

struct FetchedPage {
  std::string url;  // after redirects: the base the page is read with
  std::string html;
};

// The reason of a link that answers with something other than a web page; `type` is the
// answer's media type when it named one.
std::string not_a_page_text(const std::optional<std::string>& type);

// The media type of the answer's content type, lower case, without its parameters; nothing
// when the answer names none. Several content-type headers are read as one list, as a
// browser's headers join them.
std::optional<std::string> media_type(const shell::plugins::Headers& headers);

// Whether the first kSniffBytes of an answer are a file rather than text: a NUL or a PDF's
// mark, and, when the answer named no type (so no character set either), broken UTF-8. A
// character cut by the end of the sample is not broken: its rest may follow.
bool looks_binary(std::string_view bytes, bool typed);

// The body as UTF-8 text: a leading byte-order mark dropped and each malformed sequence
// replaced by U+FFFD, as a browser's UTF-8 decoder does.
std::string page_text(std::string_view bytes);

// The page in an answer to a request for `requested`, or the reason it is not one.
Result<FetchedPage> page_from_answer(shell::plugins::HttpResponse answer,
                                     std::string_view requested);

// Fetches `url` with `headers` (redirects followed within http and https, at most
// kMaxFetchedPageBytes kept) and answers its page or the reason it has none. Runs in the
// calling thread for at most `timeout`.
Result<FetchedPage> fetch_page(const std::string& url, shell::plugins::Headers headers,
                               const std::atomic<bool>& cancelled,
                               std::chrono::seconds timeout = kPageRequestTimeout);

}  // namespace pellory::capture
