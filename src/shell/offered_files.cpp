#include "shell/offered_files.hpp"

#include <algorithm>
#include <cctype>

#include "lib/file_write.hpp"
#include "lib/percent_decode.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The path of one address of the list, or nothing when it is no local file's.
std::optional<fs::path> local_path(std::string_view address) {
  if (!starts_with_ignoring_case(address, kFileScheme)) return std::nullopt;
  std::string_view rest = address.substr(kFileScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != kLocalHost) return std::nullopt;
  rest = rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded = percent_decode_bytes(rest);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(std::move(decoded));
}

}  // namespace

std::vector<fs::path> paths_from_uri_list(std::string_view text) {
  std::vector<fs::path> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

void OfferedFiles::offer(std::string_view window, const std::vector<fs::path>& paths,
                         OfferClock::time_point now) {
  std::vector<OfferedFile> found;
  for (const fs::path& path : paths) {
    const auto facts = platform::path_facts(path);
    if (!facts || facts.value.kind != platform::FileKind::kRegular) continue;
    found.push_back(OfferedFile{.window = std::string(window),
                                .path = path,
                                .name = path_text(path.filename()),
                                .size = facts.value.size,
                                .offered_at = now});
  }
  std::lock_guard lock(mutex_);
  const std::uint64_t offer = next_offer_++;
  for (OfferedFile& file : found) {
    file.id = next_id_++;
    file.offer = offer;
    files_.push_back(std::move(file));
    if (files_.size() > kMaxOfferedFiles) files_.pop_front();
  }
}

std::vector<OfferedFile> OfferedFiles::take(std::string_view window, OfferClock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto newest = std::find_if(files_.rbegin(), files_.rend(),
                                   [window](const auto& file) { return file.window == window; });
  if (newest == files_.rend()) return {};
  const OfferedFile& last = *newest;
  std::uint64_t& taken = taken_[std::string(window)];
  if (last.offer <= taken) return {};
  taken = last.offer;
  if (now - last.offered_at > kOfferFreshness) return {};
  std::vector<OfferedFile> found;
  for (const OfferedFile& file : files_) {
    if (file.offer == last.offer) found.push_back(file);
  }
  return found;
}

std::vector<OfferedFile> OfferedFiles::of(std::string_view window) const {
  std::lock_guard lock(mutex_);
  std::vector<OfferedFile> found;
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (file->window == window) found.push_back(*file);
  }
  return found;
}

std::optional<OfferedFile> OfferedFiles::find(std::string_view window, std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (const OfferedFile& file : files_) {
    if (file.id == id && file.window == window) return file;
  }
  return std::nullopt;
}

void OfferedFiles::forget(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(files_, [window](const OfferedFile& file) { return file.window == window; });
  if (const auto found = taken_.find(window); found != taken_.end()) taken_.erase(found);
}

nlohmann::json to_json(const std::vector<OfferedFile>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const OfferedFile& file : files) {
    list.push_back({{"id", file.id}, {"name", file.name}, {"size", file.size}});
  }
  return list;
}

}  // namespace pellory::shell
