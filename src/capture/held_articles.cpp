/*
 * Moves an article's Markdown out of the JSON answer bound for the page into a store under a
 * random id, and later builds the page file's text from it. hold_markdown checks the reader's
 * fields and gives the text to HeldArticles::hold; take hands it back once, and page_text checks
 * the images' names before with_image_names puts them where the marks stand. One mutex guards the
 * store. Expired entries go when hold, take or size is called, since no timer removes them.
 */
#include "capture/held_articles.hpp"

#include <algorithm>
#include <charconv>
#include <random>
#include <utility>

namespace pellory::capture {

namespace {

using nlohmann::json;

// The reader's image mark: this prefix and 32 lower-case hexadecimal digits.
constexpr std::string_view kImageMarkPrefix = "pellory-image-";
constexpr std::size_t kImageMarkDigits = 32;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_image_mark(std::string_view mark) {
  if (!mark.starts_with(kImageMarkPrefix)) return false;
  const std::string_view digits = mark.substr(kImageMarkPrefix.size());
  // The length is tested as well because all_of is true for no digits at all, which would let the
  // bare prefix through.
  return digits.size() == kImageMarkDigits && std::ranges::all_of(digits, is_lower_hex);
}

// The image number written at the start of `text` in plain decimal (no sign, no leading
// zero) and followed by "-", with the characters it takes; nothing otherwise.
std::optional<std::pair<std::size_t, std::size_t>> image_number_at(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  // The length test comes before text[digits], so digits that run to the end of the text are
  // refused without reading past it. For "12-rest" the answer is {12, 3}: the number, and two
  // digits plus the dash.
  if (digits == 0 || text[0] == '0' || digits >= text.size() || text[digits] != '-') return {};
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, number);
  // A number too large for size_t ends here and its place stays as text.
  if (error != std::errc() || end != text.data() + digits) return {};
  return std::pair{number, digits + 1};
}

// Walks the text once, handing on in order each stretch of plain text and the index of each
// image whose place stands there. A place whose number names no image stays as text.
template <typename OnText, typename OnImage>
void walk_image_places(std::string_view markdown, std::string_view opening, std::size_t images,
                       OnText&& on_text, OnImage&& on_image) {
  // Everything before `at` has already been handed on.
  std::size_t at = 0;
  while (at < markdown.size()) {
    const std::size_t found = markdown.find(opening, at);
    if (found == std::string_view::npos) break;
    const std::size_t after = found + opening.size();
    const auto number = image_number_at(markdown.substr(after));
    if (!number || number->first == 0 || number->first > images) {
      // Only the opening is handed on and the search resumes right behind it. With opening "m-"
      // and two images, "m-9-m-1-" gives the text "m-", the text "9-", then image index 0.
      on_text(markdown.substr(at, after - at));
      at = after;
      continue;
    }
    on_text(markdown.substr(at, found - at));
    on_image(number->first - 1);
    at = after + number->second;
  }
  on_text(markdown.substr(std::min(at, markdown.size())));
}

std::string new_capture_id() {
  std::random_device source;  // the system's random source, not a seeded generator
  std::string id;
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kCaptureIdBytes; ++i) {
    // Only the low eight bits of each draw are used, and each byte becomes two digits, so 16 bytes
    // make an id of 32 characters.
    const auto byte = static_cast<unsigned>(source()) & 0xffU;
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xfU];
  }
  return id;
}

}  // namespace

bool is_image_name(std::string_view name, std::size_t number, std::string_view address) {
  if (name == address) return true;
  // The dot belongs to the stem, so image 3 does not accept "31.webp". The extension may hold no
  // further dot or slash: "3.webp" passes, "3.tar.gz" does not.
  const std::string stem = std::to_string(number) + ".";
  if (!name.starts_with(stem)) return false;
  const std::string_view extension = name.substr(stem.size());
  return !extension.empty() && extension.size() <= kMaxImageExtensionChars &&
         std::ranges::all_of(
             extension, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

Result<std::string> with_image_names(std::string_view markdown, std::string_view mark,
                                     std::span<const std::string> names) {
  const std::string opening = std::string(mark) + "-";
  // Measured first, so that a text that would pass the bound is refused before it is built.
  std::size_t size = 0;
  walk_image_places(
      markdown, opening, names.size(), [&](std::string_view text) { size += text.size(); },
      [&](std::size_t index) { size += names[index].size(); });
  if (size > kMaxWrittenPageBytes) return fail(std::string(kPageTooLargeToWriteText));
  std::string text;
  text.reserve(size);
  // The second walk gets the same arguments, so it appends exactly the `size` characters reserved.
  // Names go straight to the output and are not searched for marks themselves.
  walk_image_places(
      markdown, opening, names.size(), [&](std::string_view part) { text.append(part); },
      [&](std::size_t index) { text.append(names[index]); });
  return text;
}

Result<std::string> page_text(const HeldArticle& article, std::span<const std::string> names) {
  // The counts must agree before the loop below indexes article.images by a name's position.
  if (names.size() != article.images.size()) return fail(std::string(kImageNamesCountText));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!is_image_name(names[i], i + 1, article.images[i])) {
      return fail(std::string(kBadImageNameText) + names[i]);
    }
  }
  return with_image_names(article.markdown, article.mark, names);
}

std::size_t utf16_length(std::string_view text) {
  // A one-byte, a two-byte and a four-byte character, seven bytes in all, count 1 + 1 + 2 = 4
  // units. The bytes are not checked to be valid UTF-8.
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0U) == 0x80U) continue;  // a continuation byte
    units += byte >= 0xf0U ? 2 : 1;         // four-byte sequences are surrogate pairs
  }
  return units;
}

// `now` is called with mutex_ held, so it must not call back into this object.
HeldArticles::HeldArticles(Clock now, std::size_t max_held,
                           std::chrono::steady_clock::duration lifetime)
    : now_(std::move(now)), max_held_(max_held), lifetime_(lifetime) {}

void HeldArticles::drop_expired() {
  const auto now = now_();
  std::erase_if(held_, [now](const auto& entry) { return entry.second.expires <= now; });
}

Result<std::string> HeldArticles::hold(HeldArticle article) {
  std::lock_guard lock(mutex_);
  // Expired entries go first so that they do not count against max_held_.
  drop_expired();
  if (held_.size() >= max_held_) return fail(std::string(kTooManyHeldText));
  std::string id = new_capture_id();
  // emplace leaves an existing entry alone, so a repeated id would lose this article and name
  // another one.
  while (held_.contains(id))
    id = new_capture_id();
  held_.emplace(id, Entry{std::move(article), now_() + lifetime_});
  return id;
}

Result<HeldArticle> HeldArticles::take(std::string_view id) {
  std::lock_guard lock(mutex_);
  drop_expired();
  // An id that was never given out, was already taken or has expired gets the same error.
  const auto found = held_.find(id);
  if (found == held_.end()) return fail(std::string(kUnknownCaptureText));
  HeldArticle article = std::move(found->second.article);
  held_.erase(found);
  return article;
}

std::size_t HeldArticles::size() {
  std::lock_guard lock(mutex_);
  drop_expired();
  return held_.size();
}

Result<json> hold_markdown(json answer, HeldArticles& held) {
  // contains comes first because operator[] on a non-const object would add a missing key as null.
  if (!answer.is_object() || !answer.contains("article")) return answer;
  json& article = answer["article"];
  if (!article.is_object() || article.value("kind", json()) != "article") return answer;
  const auto markdown = article.find("markdown");
  const auto mark = article.find("mark");
  const auto images = article.find("images");
  // Each field is compared with end() before it is read, and all checks pass before anything is
  // moved, so an answer that fails one goes back whole.
  if (markdown == article.end() || !markdown->is_string() || mark == article.end() ||
      !mark->is_string() || !is_image_mark(mark->get_ref<const std::string&>()) ||
      images == article.end() || !images->is_array() || images->size() > kMaxArticleImages ||
      !std::ranges::all_of(*images, [](const json& image) { return image.is_string(); })) {
    return answer;
  }
  // The Markdown is moved, not copied; the mark and the image addresses are copied and stay in the
  // answer too.
  HeldArticle kept{std::move(markdown->get_ref<std::string&>()), mark->get<std::string>(),
                   images->get<std::vector<std::string>>()};
  // Counted now, because the next line moves the text away.
  const std::size_t chars = utf16_length(kept.markdown);
  auto id = held.hold(std::move(kept));
  if (!id) return id.error();
  article.erase("markdown");
  article["capture"] = std::move(id).value();
  article["markdownChars"] = chars;
  return answer;
}

}  // namespace pellory::capture
