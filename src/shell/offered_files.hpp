#pragma once

// The files the user offered a window: dropped on it from another application or chosen in
// its file dialog. A page learns of them as {id, name, size} and may have the host copy one by
// its id; it never names a path of its own, so the host reads only what the user offered.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::shell {

// Files remembered at once, across windows. A page asks for a drop's files as it arrives, so
// only the last few drops matter; past this the oldest are forgotten.
inline constexpr std::size_t kMaxOfferedFiles = 256;
// How long a drop's files wait for the page to take them. The page asks as the drop reaches it,
// within moments even on a busy machine; a drop it never heard of (one on a part of the window
// that takes no drops) must not be taken by a later drop that brought no files of its own.
inline constexpr std::chrono::seconds kOfferFreshness{20};

using OfferClock = std::chrono::steady_clock;
struct OfferedFile {
  std::uint64_t id = 0;
  std::string window;
  std::filesystem::path path;
  std::string name;  // the file's own name, as text
  std::uint64_t size = 0;
  std::uint64_t offer = 0;  // the drop or choice it came with
  OfferClock::time_point offered_at;
};

// The local files of a drop's "text/uri-list": "file:" addresses of this machine (no host, or
// "localhost") with absolute paths, percent-decoded; comments, other schemes and paths with a
// NUL byte are left out.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view text);

// Thread-safe: windows record on the main thread, commands look up on any.
class OfferedFiles {
 public:
  // Records the regular files among `paths` (each looked at now; anything else is left out)
  // as one offer to `window`.
  void offer(std::string_view window, const std::vector<std::filesystem::path>& paths,
             OfferClock::time_point now = OfferClock::now());
  // The files of the newest offer to `window`, in their order, when it is fresh and was not
  // taken yet; every offer to the window counts as taken after this.
  std::vector<OfferedFile> take(std::string_view window,
                                OfferClock::time_point now = OfferClock::now());
  // The files offered to `window`, newest first.
  std::vector<OfferedFile> of(std::string_view window) const;
  // The file `id` if it was offered to `window` and is still remembered.
  std::optional<OfferedFile> find(std::string_view window, std::uint64_t id) const;
  // A closed window's files are of no use to anyone.
  void forget(std::string_view window);

 private:
  mutable std::mutex mutex_;
  std::deque<OfferedFile> files_;  // oldest first
  std::uint64_t next_id_ = 1;
  std::uint64_t next_offer_ = 1;
  // By window: the newest offer taken; it and every older one count as taken.
  std::map<std::string, std::uint64_t, std::less<>> taken_;
};

// {id, name, size} of each file, as a page sees them.
nlohmann::json to_json(const std::vector<OfferedFile>& files);

}  // namespace pellory::shell
