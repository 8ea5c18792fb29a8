#pragma once

// What the file system says of the files a read looks at, taken just before the read: a read
// kept for later is served only while a fresh look says the same, so that a file another
// program changed or replaced meanwhile is read again from the disk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellory::shell::plugins {

// A change this close before a stamp could be followed, within the same tick of the file
// system's clock, by another of the same size that leaves the stamp as it was: such a read is
// not kept. Most file systems keep nanoseconds, set from a clock that ticks every few
// milliseconds.
inline constexpr std::chrono::milliseconds kFineStampMargin{50};
// File systems that keep whole seconds (FAT keeps two) leave a change unseen for that long.
inline constexpr std::chrono::milliseconds kCoarseStampMargin{2000};

// One entry as stat describes it (links followed), or the error looking it up gave.
struct EntryStamp {
  std::string name;  // empty for the read's own path
  int error = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const EntryStamp&) const = default;
};

// What a read looked at: its path, or a folder's entries.
struct ReadStamp {
  std::vector<EntryStamp> entries;
  // An entry changed within its margin before the stamp: a later look cannot vouch for it.
  bool recent = false;
};

enum class StampOf {
  kFile,           // the file at the path
  kFolder,         // the folder itself, which changes whenever an entry comes, goes or is renamed
  kFolderEntries,  // each entry of the folder whose name ends with the suffix, in name order
};

// The present time, in nanoseconds since 1970.
using StampClock = std::function<std::int64_t()>;
StampClock system_stamp_clock();

// True when the entry changed within its margin before `now_ns` (a whole-second change time
// marks a file system that keeps whole seconds).
bool changed_recently(const EntryStamp& entry, std::int64_t now_ns);

// The stamp of what a read of `path` looks at, taken at `now`.
ReadStamp stamp_read(StampOf what, const std::string& path, std::string_view suffix,
                     std::int64_t now_ns);

// True when a stamp taken now finds the same entries, each unchanged.
bool unchanged_since(const ReadStamp& then, StampOf what, const std::string& path,
                     std::string_view suffix);

}  // namespace pellory::shell::plugins
