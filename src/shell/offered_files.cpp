/*
 * Keeps a bounded record of the files and folders offered to windows and hands them out under ids.
 * `offer` looks at each path on disk and files the results under one offer number; `take` or
 * `take_pending` gives an offer out once, `claim` reserves a file for copying, and `copied` and
 * `copy_failed` report how that went. Files and offers are tied by the offer number and change
 * under one mutex, and an offer is dropped once no file of it is left.
 */
#include "shell/offered_files.hpp"

#include <algorithm>
#include <cctype>

#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"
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
           // `tolower` is undefined for negative values, which a plain `char` above 127 may have,
           // hence the casts.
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
  // The query and fragment are cut before decoding, so a "%3F" or "%23" in a file's name stays
  // part of the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded = percent_decode_bytes(rest);
  // A decoded "%00" would end the path early in system calls, which would then name a different
  // file.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(std::move(decoded));
}

// The file at `path` as it is now, its links resolved, when it is a regular file or a folder.
std::optional<OfferedFile> seen_file(const fs::path& path) {
  OfferedFile file;
  file.path = path_rules::resolve_links(path);
  // The resolved path names no link unless one was put there a moment ago: not the file seen.
  const auto facts = platform::link_facts(file.path);
  if (!facts) return std::nullopt;
  const platform::FileKind kind = facts.value.kind;
  if (kind != platform::FileKind::kRegular && kind != platform::FileKind::kFolder)
    return std::nullopt;
  file.folder = kind == platform::FileKind::kFolder;
  // A folder's address may end in a slash: its name is then the last named part.
  file.name = path_text((path.has_filename() ? path : path.parent_path()).filename());
  file.size = file.folder ? 0 : facts.value.size;
  file.device = facts.value.device;
  file.inode = facts.value.inode;
  return file;
}

}  // namespace

// Accepts lines ending in LF or CRLF. Blank lines, "#" comments and addresses of no local file are
// passed over, so the result may be shorter than the list.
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
                         OfferClock::time_point now, std::optional<DropPoint> at) {
  // The disk is looked at before the lock is taken, so a slow file system does not hold up the
  // other calls.
  std::vector<OfferedFile> found;
  for (const fs::path& path : paths) {
    if (auto file = seen_file(path)) {
      file->window = std::string(window);
      found.push_back(std::move(*file));
    }
  }
  std::lock_guard lock(mutex_);
  const std::uint64_t offer = next_offer_++;
  offers_[offer] = Offer{.window = std::string(window), .at = at, .active_at = now};
  for (OfferedFile& file : found) {
    file.id = next_id_++;
    file.offer = offer;
    files_.push_back(Kept{std::move(file)});
    // The oldest file goes first, whichever window it was offered to, so an offer may lose some of
    // its files and keep the rest.
    if (files_.size() > kMaxOfferedFiles) files_.pop_front();
  }
  // Also removes the offer just added when none of its paths was usable. Files still kept always
  // find their offer, which the `at` lookups in `take` and `claim` rely on.
  drop_forgotten_offers();
}

bool OfferedFiles::fresh(const Offer& offer, OfferClock::time_point now) const {
  // A copy under way keeps the whole offer fresh however long it takes; otherwise the time since
  // the last activity counts, the bound itself included.
  return offer.copying > 0 || now - offer.active_at <= kOfferFreshness;
}

void OfferedFiles::drop_forgotten_offers() {
  std::erase_if(offers_, [this](const auto& entry) {
    return std::none_of(files_.begin(), files_.end(),
                        [&entry](const Kept& kept) { return kept.file.offer == entry.first; });
  });
}

std::vector<OfferedFile> OfferedFiles::take(std::string_view window, OfferClock::time_point now) {
  std::lock_guard lock(mutex_);
  // Files are appended offer by offer, so the first match from the back belongs to the window's
  // newest offer.
  const auto newest = std::find_if(files_.rbegin(), files_.rend(), [window](const Kept& kept) {
    return kept.file.window == window;
  });
  if (newest == files_.rend()) return {};
  const std::uint64_t last = newest->file.offer;
  const Offer& offer = offers_.at(last);
  // Decided before the loop below, which marks this offer taken along with the older ones.
  const bool wanted = !offer.taken && fresh(offer, now);
  // A drop the page passed over (one on a part of the window that takes none) is not asked for
  // later: the newest offer is the one the page has just heard of.
  for (auto& [id, each] : offers_) {
    if (each.window == window && id <= last) each.taken = true;
  }
  if (!wanted) return {};
  std::vector<OfferedFile> found;
  for (const Kept& kept : files_) {
    if (kept.file.offer == last) found.push_back(kept.file);
  }
  return found;
}

std::vector<PendingOffer> OfferedFiles::take_pending(std::string_view window,
                                                     OfferClock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<PendingOffer> pending;
  for (auto& [id, offer] : offers_) {
    // An offer without a drop point is left untaken here, so `take` can still hand it out.
    if (offer.window != window || offer.taken || !offer.at) continue;
    // Marked even when it turns out stale, so that a later call does not consider it again.
    offer.taken = true;
    if (!fresh(offer, now)) continue;
    PendingOffer taken{.at = *offer.at, .files = {}};
    for (const Kept& kept : files_) {
      if (kept.file.offer == id) taken.files.push_back(kept.file);
    }
    pending.push_back(std::move(taken));
  }
  return pending;
}

std::vector<OfferedFile> OfferedFiles::of(std::string_view window) const {
  std::lock_guard lock(mutex_);
  std::vector<OfferedFile> found;
  for (auto kept = files_.rbegin(); kept != files_.rend(); ++kept) {
    if (kept->file.window == window) found.push_back(kept->file);
  }
  return found;
}

OfferedFiles::Claim OfferedFiles::claim(std::string_view window, std::uint64_t id,
                                        OfferClock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto kept = std::find_if(files_.begin(), files_.end(), [&](const Kept& each) {
    return each.file.id == id && each.file.window == window;
  });
  if (kept == files_.end()) return Claim{std::nullopt, kNotOfferedText};
  if (kept->file.folder) return Claim{std::nullopt, kFolderText};
  if (kept->claimed) return Claim{std::nullopt, kCopiedOnceText};
  Offer& offer = offers_.at(kept->file.offer);
  // A file whose copy failed may be claimed again after the offer has gone stale; its siblings
  // that were never tried may not.
  if (!kept->failed && !fresh(offer, now)) return Claim{std::nullopt, kStaleOfferText};
  kept->claimed = true;
  // Each claim counts one copy under way. With two claimed, the offer can go stale only after
  // `copied` has been called twice and the freshness time has then run out.
  ++offer.copying;
  return Claim{kept->file, {}};
}

void OfferedFiles::copied(std::uint64_t offer, OfferClock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = offers_.find(offer);
  // The offer may have been forgotten while its file was being copied; the zero test keeps the
  // count from passing below nought.
  if (found == offers_.end() || found->second.copying == 0) return;
  --found->second.copying;
  // Reports may arrive with their times out of order; the later time is kept so that freshness
  // never shrinks.
  found->second.active_at = std::max(found->second.active_at, now);
}

// Reopens the file for another claim but leaves the offer's count alone: only `copied` lowers it,
// so the offer stays fresh until that is called too.
void OfferedFiles::copy_failed(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  for (Kept& kept : files_) {
    if (kept.file.id != id) continue;
    kept.claimed = false;
    kept.failed = true;
  }
}

void OfferedFiles::drag_over(std::string_view window, bool over) {
  std::lock_guard lock(mutex_);
  if (over) {
    dragged_over_.emplace(window);
  } else if (const auto found = dragged_over_.find(window); found != dragged_over_.end()) {
    dragged_over_.erase(found);
  }
}

bool OfferedFiles::drag_over(std::string_view window) const {
  std::lock_guard lock(mutex_);
  return dragged_over_.contains(window);
}

void OfferedFiles::forget(std::string_view window) {
  // `drag_over` locks the mutex itself, so it has to run before the lock below is taken.
  drag_over(window, false);
  std::lock_guard lock(mutex_);
  std::erase_if(files_, [window](const Kept& kept) { return kept.file.window == window; });
  std::erase_if(offers_, [window](const auto& entry) { return entry.second.window == window; });
}

nlohmann::json to_json(const std::vector<OfferedFile>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const OfferedFile& file : files) {
    nlohmann::json entry = {{"id", file.id}, {"name", file.name}, {"size", file.size}};
    // The key is present only for folders; a reader must take its absence as a file.
    if (file.folder) entry["folder"] = true;
    list.push_back(std::move(entry));
  }
  return list;
}

nlohmann::json to_json(const std::vector<PendingOffer>& offers, bool drag_over) {
  nlohmann::json list = nlohmann::json::array();
  for (const PendingOffer& offer : offers) {
    list.push_back(
        {{"at", {{"x", offer.at.x}, {"y", offer.at.y}}}, {"files", to_json(offer.files)}});
  }
  return {{"offers", list}, {"dragOver", drag_over}};
}

}  // namespace pellory::shell
