#pragma once

// The Markdown of captured articles, kept by the host between the capture and the write of
// the card's page file, so that tens of megabytes of text never cross the main page: the page
// gets a capture id and the article's small fields, downloads the images, and then asks for
// the page file to be written with the images' names. Each held text is taken once (written or
// refused), and one the page never asks for is dropped after kHeldArticleLifetime.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace pellory::capture {

// The page downloads the article's images (four at a time, each bounded by its fetch time-out)
// before it writes; an id it has not used by then belongs to a card that went away.
inline constexpr std::chrono::minutes kHeldArticleLifetime{10};
// The page captures two articles at a time and writes each soon after its images; a few more
// cover captures whose images are still downloading. Each text can be tens of megabytes.
inline constexpr std::size_t kMaxHeldArticles = 8;
// The article reader keeps at most this many images of a page.
inline constexpr std::size_t kMaxArticleImages = 20;
// An image's file name is its number and an extension the page chose ("3.webp").
inline constexpr std::size_t kMaxImageExtensionChars = 16;
// The written page file, as large as a whole-file write may be.
inline constexpr std::size_t kMaxWrittenPageBytes = 256 * 1024 * 1024;
// Random bytes of a capture id: not guessable by another page or a captured one.
inline constexpr std::size_t kCaptureIdBytes = 16;

inline constexpr std::string_view kTooManyHeldText =
    "Too many captured articles are waiting to be written";
inline constexpr std::string_view kUnknownCaptureText = "The captured article is no longer held";
inline constexpr std::string_view kImageNamesCountText =
    "The image names do not match the captured article's images";
inline constexpr std::string_view kBadImageNameText = "Not a name of this article's image: ";
inline constexpr std::string_view kPageTooLargeToWriteText = "The page is too large to write";

struct HeldArticle {
  std::string markdown;
  std::string mark;                 // each image's place is "<mark>-<number>-", from 1
  std::vector<std::string> images;  // the images' web addresses, in number order
};

// Whether `name` may stand for image `number` (from 1) whose address is `address`: that
// address (its download failed), or "<number>.<extension>" with a lower-case alphanumeric
// extension, so that it names a file beside the page and nothing else.
bool is_image_name(std::string_view name, std::size_t number, std::string_view address);

// The Markdown with every "<mark>-<n>-" for an image n replaced by names[n - 1], in one pass;
// anything else is kept as it stands. Fails when the result would pass kMaxWrittenPageBytes.
Result<std::string> with_image_names(std::string_view markdown, std::string_view mark,
                                     std::span<const std::string> names);

// The page file's text: the names checked against the article's images, then put in place.
Result<std::string> page_text(const HeldArticle& article, std::span<const std::string> names);

// The length of UTF-8 text in UTF-16 code units, as the page counts a string's length.
std::size_t utf16_length(std::string_view text);

class HeldArticles {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit HeldArticles(Clock now = std::chrono::steady_clock::now,
                        std::size_t max_held = kMaxHeldArticles,
                        std::chrono::steady_clock::duration lifetime = kHeldArticleLifetime);

  // Any thread: keeps the article and answers its new id, or kTooManyHeldText when full.
  Result<std::string> hold(HeldArticle article);
  // Any thread: the article of `id`, which is then no longer held.
  Result<HeldArticle> take(std::string_view id);
  std::size_t size();

 private:
  struct Entry {
    HeldArticle article;
    std::chrono::steady_clock::time_point expires;
  };
  void drop_expired();  // with mutex_ held

  Clock now_;
  std::size_t max_held_;
  std::chrono::steady_clock::duration lifetime_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> held_;
};

// A capture_article answer with the article's Markdown held: `markdown` becomes `capture` (the
// id) and `markdownChars` (its length as the page counts it). Answers that are no article, or
// whose fields are not the reader's, pass unchanged: the page checks and refuses them.
Result<nlohmann::json> hold_markdown(nlohmann::json answer, HeldArticles& held);

}  // namespace pellory::capture
