/*
 * Describes files by their stat facts, so that two looks at different times can be compared.
 * stamp_read takes the first look and flags entries changed too recently; unchanged_since gathers
 * the same entries again and compares them field by field. Both must be given the same kind, path
 * and suffix. Errors are recorded like other facts, so a file that was missing and still is counts
 * as unchanged.
 */
#include "shell/plugins/read_stamps.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/linux/file_calls.hpp"

namespace pellory::shell::plugins {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

EntryStamp stamp_of(std::string name, const platform::SystemResult<platform::FileFacts>& facts) {
  EntryStamp stamp;
  stamp.name = std::move(name);
  if (!facts) {
    stamp.error = facts.error;
    return stamp;
  }
  stamp.device = facts.value.device;
  stamp.inode = facts.value.inode;
  stamp.size = facts.value.size;
  stamp.modified_ns = facts.value.modified_ns;
  stamp.changed_ns = facts.value.changed_ns;
  return stamp;
}

std::vector<EntryStamp> entries_of(StampOf what, const std::string& path, std::string_view suffix) {
  if (what != StampOf::kFolderEntries) return {stamp_of({}, platform::path_facts(path))};
  auto folder =
      platform::open_path(path, platform::OpenFlags::kRead | platform::OpenFlags::kFolder);
  // One nameless entry holds the error, which keeps a folder that cannot be opened apart from an
  // empty one, which has no entries.
  if (!folder) {
    EntryStamp missing;
    missing.error = folder.error;
    return {missing};
  }
  auto names = platform::folder_names(folder.value.get());
  if (!names) {
    EntryStamp unlisted;
    unlisted.error = names.error;
    return {unlisted};
  }
  std::erase_if(names.value, [&](const std::string& name) { return !name.ends_with(suffix); });
  // Folders list their names in no fixed order and stamps are compared position by position, so
  // unsorted names could make an unchanged folder look changed.
  std::sort(names.value.begin(), names.value.end());
  std::vector<EntryStamp> entries;
  entries.reserve(names.value.size());
  for (std::string& name : names.value) {
    // Looked up before the name is moved into its stamp on the next line.
    auto facts = platform::entry_facts(folder.value.get(), name, true);
    entries.push_back(stamp_of(std::move(name), facts));
  }
  return entries;
}

}  // namespace

bool changed_recently(const EntryStamp& entry, std::int64_t now_ns) {
  // A failed lookup has no change time to judge, so it never counts as recent.
  if (entry.error != 0) return false;
  // A file system that keeps whole seconds leaves no nanoseconds in its times.
  const auto margin =
      entry.changed_ns % kNanosPerSecond == 0 ? kCoarseStampMargin : kFineStampMargin;
  // With the 50 ms margin, a change 30 ms before `now_ns` is recent and one 80 ms before is not. A
  // change time later than `now_ns` also counts as recent.
  return entry.changed_ns >= now_ns - std::chrono::nanoseconds(margin).count();
}

StampClock system_stamp_clock() {
  return [] {
    // File times follow the wall clock; a steady clock has another starting point and could not be
    // compared with them.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

ReadStamp stamp_read(StampOf what, const std::string& path, std::string_view suffix,
                     std::int64_t now_ns) {
  ReadStamp stamp;
  stamp.entries = entries_of(what, path, suffix);
  stamp.recent =
      std::any_of(stamp.entries.begin(), stamp.entries.end(),
                  [&](const EntryStamp& entry) { return changed_recently(entry, now_ns); });
  return stamp;
}

bool unchanged_since(const ReadStamp& then, StampOf what, const std::string& path,
                     std::string_view suffix) {
  // A recent stamp is refused first, without another look at the disk.
  return !then.recent && entries_of(what, path, suffix) == then.entries;
}

}  // namespace pellory::shell::plugins
