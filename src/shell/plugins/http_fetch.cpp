/*
 * Runs one HTTP request with libcurl in the calling thread and keeps track of which requests can
 * be cancelled. http_fetch checks the request, sets up a curl handle and blocks until the transfer
 * ends. Meanwhile curl calls on_header, on_body and on_progress, which share one Transfer through
 * their user pointer. FetchRegistry holds the flag that on_progress polls: begin creates it,
 * cancel sets it from another thread, and end frees the id for reuse.
 */
#include "shell/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "shell/plugins/url_scope.hpp"

namespace pellory::shell::plugins {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Fetches may start on several threads at once; call_once lets one of them initialise curl while
// the others wait for it to finish.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The characters HTTP allows in a token. The ranges are compared directly, so the locale has no
// influence and bytes above 0x7F are refused.
bool is_token_char(char c) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kSpecials.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// A value may not break the header line: no CR, LF or NUL.
bool is_header_value(std::string_view text) {
  // The explicit length keeps the NUL in the set; a view made from the bare literal would stop
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// What the callbacks share during one transfer. It must outlive curl_easy_perform, and http_fetch
// fills it by position, so the order of the fields matters.
struct Transfer {
  const std::atomic<bool>& cancelled;
  std::size_t body_limit;
  HttpResponse response;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Counts bytes after curl has decoded them, so a small compressed answer cannot grow past the
  // limit. With a limit of 100 and 90 held, a piece of 20 is dropped whole.
  if (transfer->response.body.size() + bytes > transfer->body_limit) {
    transfer->too_large = true;
    return 0;  // stops the transfer
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Header lines of every response arrive here; a status line starts a new response (after a
// redirect or an interim answer), so only the final response's headers remain.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // The view points into curl's buffer, which is valid only during this call; whatever is kept is
  // copied into strings.
  const std::string_view line = trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    transfer->response.headers.clear();
    const auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the second space is at 12 and the reason starts at 13. HTTP/2
    // sends no reason, so no second space is left after trimming and the text stays empty.
    const auto reason =
        space == std::string_view::npos ? std::string_view::npos : line.find(' ', space + 1);
    transfer->response.status_text =
        reason == std::string_view::npos ? "" : std::string(trim(line.substr(reason + 1)));
    return size * count;
  }
  const auto colon = line.find(':');
  // Skips the blank line that ends a header block, and any line without a name.
  if (colon != std::string_view::npos && colon > 0) {
    transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                            std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which http_fetch turns into
  // kCancelledText.
  return static_cast<Transfer*>(user)->cancelled.load() ? 1 : 0;
}

Result<void> check_request(const HttpRequest& request) {
  if (auto allowed = check_fetch_url(request.url); !allowed) return allowed.error();
  // Curl puts the method into the request line as it stands, so a space or line break in it would
  // change the request.
  if (!is_token(request.method)) return fail(std::string(kBadMethodText) + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return fail(std::string(kBadHeaderText) + name);
  }
  return {};
}

Result<std::unique_ptr<curl_slist, ListDeleter>> header_list(const Headers& headers) {
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& [name, value] : headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return fail("out of memory");
    // Appending to a list that is not empty returns the same head, so reset without release would
    // free the list just grown. When the append fails, the old list is still owned and gets freed.
    list.release();
    list.reset(grown);
  }
  return list;
}

void set_options(CURL* easy, const HttpRequest& request, curl_slist* headers, Transfer& transfer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Curl's timeouts must not use signals, which act on the whole process, while requests run on
  // pool threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Changing the method's word alone would leave curl waiting for a body that a HEAD answer never
  // has.
  if (request.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (request.body) {
    // Curl keeps this pointer without copying the body, so `request` must stay alive and unchanged
    // until the transfer ends. The explicit size lets a body contain NUL bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  // Curl calls the progress function only when this is off, and without it a cancel would go
  // unnoticed.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

}  // namespace

Result<HttpResponse> http_fetch(const HttpRequest& request, const std::atomic<bool>& cancelled,
                                std::size_t body_limit) {
  if (auto checked = check_request(request); !checked) return checked.error();
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("the HTTP client could not start");
  auto headers = header_list(request.headers);
  if (!headers) return headers.error();

  Transfer transfer{cancelled, body_limit, {}, false};
  set_options(easy.get(), request, headers.value().get(), transfer);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail(std::string(kCancelledText));
  // Tested before the general code, which would only report a write error for a body that on_body
  // refused.
  if (transfer.too_large) {
    return fail(std::string(kBodyTooLargeText) + std::to_string(body_limit) + " bytes");
  }
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));

  // A status such as 404 or 500 is still a successful fetch; the caller judges it by `status`.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &transfer.response.status);
  char* final_url = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &final_url);
  // The address belongs to the curl handle and is copied before the handle is cleaned up.
  transfer.response.url = final_url ? final_url : request.url;
  return std::move(transfer.response);
}

Result<FetchRegistry::Flag> FetchRegistry::begin(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // One step both tests and claims the id. The flag is filled in under the same lock, so a cancel
  // from another thread finds it ready.
  auto [at, inserted] = flags_.try_emplace({window, id}, nullptr);
  if (!inserted) return fail("a request with this id is already running");
  at->second = std::make_shared<std::atomic<bool>>(false);
  return at->second;
}

// Must follow every successful begin, also when the fetch failed, or the id stays refused. Only
// the map's share of the flag goes; a holder of the pointer can still read it.
void FetchRegistry::end(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  flags_.erase({window, id});
}

void FetchRegistry::cancel(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (auto at = flags_.find({window, id}); at != flags_.end()) at->second->store(true);
}

}  // namespace pellory::shell::plugins
