#pragma once

// The files the user offered a window: dropped on it from another application or chosen in
// its file dialog. A page learns of them as {id, name, size} and may have the host copy one by
// its id; it never names a path of its own, so the host reads only what the user offered, and
// only the very file it saw then: each offered file is copied once, while its offer is fresh.
// A copy that failed (the data folder was full) copied nothing: that file may be copied again
// later, however old its offer, while its window keeps its record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::shell {

// Files remembered at once, across windows. A page asks for a drop's files as it arrives, so
// only the last few drops matter; past this the oldest are forgotten.
inline constexpr std::size_t kMaxOfferedFiles = 256;
// How long a drop's files wait for the page to take and copy them. The page asks as the drop
// reaches it, within moments even on a busy machine; a drop it never heard of (one on a part of
// the window that takes no drops) must not be taken by a later drop that brought no files of
// its own, nor a file be copied long after the user let it go. A copy under way keeps its
// offer fresh for the files after it.
inline constexpr std::chrono::seconds kOfferFreshness{20};

// The refusals of a copy; the page knows them (ui/src/shell/offeredFiles.ts) and does not try a
// refused copy again.
inline constexpr std::string_view kNotOfferedText =
    "the file was not dropped on or chosen in this window";
inline constexpr std::string_view kCopiedOnceText =
    "the file was copied once already from its drop or choice";
inline constexpr std::string_view kStaleOfferText =
    "the file was dropped or chosen too long ago; drop or choose it again";
inline constexpr std::string_view kFolderText = "a folder is not copied, only the files in it";

using OfferClock = std::chrono::steady_clock;

// Where on its window a drop was let go, in the view's coordinates.
struct DropPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DropPoint&) const = default;
};

struct OfferedFile {
  std::uint64_t id = 0;
  std::string window;
  // The file's path with its links resolved when it was offered: the copy follows none later.
  std::filesystem::path path;
  std::string name;  // the file's own name, as text
  std::uint64_t size = 0;
  // A folder: the page is told of it, so that the user hears it was left out; never copied.
  bool folder = false;
  std::uint64_t offer = 0;  // the drop or choice it came with
  // Which file the offer saw: a file put in its place afterwards is not the one offered.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A drop the page had not taken, with its files, as the close of a window takes it.
struct PendingOffer {
  DropPoint at;
  std::vector<OfferedFile> files;
};

// The local files of a drop's "text/uri-list": "file:" addresses of this machine (no host, or
// "localhost") with absolute paths, percent-decoded; comments, other schemes and paths with a
// NUL byte are left out.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view text);

// Thread-safe: windows record on the main thread, commands look up on any.
class OfferedFiles {
 public:
  // Records the regular files and folders among `paths` (each looked at now; anything else is
  // left out) as one offer to `window`, dropped at `at` or chosen.
  void offer(std::string_view window, const std::vector<std::filesystem::path>& paths,
             OfferClock::time_point now = OfferClock::now(),
             std::optional<DropPoint> at = std::nullopt);
  // The files of the newest offer to `window`, in their order, when it is fresh and was not
  // taken yet; every offer to the window counts as taken after this.
  std::vector<OfferedFile> take(std::string_view window,
                                OfferClock::time_point now = OfferClock::now());
  // Every fresh drop on `window` not taken yet, oldest first; all count as taken after this. A
  // choice in the file dialog is left to its page, which holds the chosen files too and lands
  // them itself.
  std::vector<PendingOffer> take_pending(std::string_view window,
                                         OfferClock::time_point now = OfferClock::now());
  // The files offered to `window`, newest first.
  std::vector<OfferedFile> of(std::string_view window) const;

  // The file `id` offered to `window`, claimed for its one copy: refused (with one of the texts
  // above) when it was not offered there, is a folder, was claimed before, or its offer is no
  // longer fresh.
  // The copy calls `copied` with the file's offer once it has ended, whatever its outcome.
  struct Claim {
    std::optional<OfferedFile> file;
    std::string_view refusal;
  };
  Claim claim(std::string_view window, std::uint64_t id,
              OfferClock::time_point now = OfferClock::now());
  void copied(std::uint64_t offer, OfferClock::time_point now = OfferClock::now());
  // The copy of file `id` failed: its claim is given back, and it stays claimable whether or
  // not its offer is still fresh.
  void copy_failed(std::uint64_t id);

  // Whether a drag that brings local files is over `window` now: its drop, if it comes, is on
  // its way, and a closing page waits a moment for it.
  void drag_over(std::string_view window, bool over);
  bool drag_over(std::string_view window) const;

  // A closed window's files are of no use to anyone.
  void forget(std::string_view window);

 private:
  struct Offer {
    std::string window;
    std::optional<DropPoint> at;
    // The offer, or the end of the last copy of its files, whichever is later.
    OfferClock::time_point active_at;
    std::size_t copying = 0;  // copies of its files under way
    bool taken = false;
  };
  struct Kept {
    OfferedFile file;
    bool claimed = false;
    bool failed = false;  // a copy of it failed: it may be copied again, also when stale
  };
  bool fresh(const Offer& offer, OfferClock::time_point now) const;
  // Forgets the offers that no longer have a file remembered.
  void drop_forgotten_offers();

  mutable std::mutex mutex_;
  std::deque<Kept> files_;  // oldest first
  std::map<std::uint64_t, Offer> offers_;
  std::set<std::string, std::less<>> dragged_over_;  // windows a drag is over
  std::uint64_t next_id_ = 1;
  std::uint64_t next_offer_ = 1;
};

// {id, name, size} of each file, as a page sees them, and `folder` true for a folder.
nlohmann::json to_json(const std::vector<OfferedFile>& files);
// {offers: [{at: {x, y}, files: [...]}, ...], dragOver}: what a closing page takes.
nlohmann::json to_json(const std::vector<PendingOffer>& offers, bool drag_over);

}  // namespace pellory::shell
