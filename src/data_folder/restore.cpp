/*
 * Decides at start which folder holds the data. restore first claims the planned folder, so that
 * one in use by another process is left alone, then lets place_at_start follow the record: a good
 * record leads to its folder, a missing one to the default and an unusable one to the default with
 * a mark in the state. Leftovers of an earlier copy are deleted on the way.
 */
#include "data_folder/restore.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "data_folder/paths.hpp"
#include "data_folder/record.hpp"
#include "lib/bounded_read.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::data_folder {

namespace {

// What reading the record file found.
enum class RecordRead { absent, unreadable, read };

// The record holds two paths; anything far larger is not a record we wrote.
constexpr std::size_t kRecordMaxBytes = 64 * 1024;

// `text` is set only when the answer is `read`.
RecordRead read_record_text(const fs::path& file, std::string& text) {
  auto read = read_bounded_file(file, kRecordMaxBytes);
  if (!read) return RecordRead::unreadable;
  if (!read.value()) return RecordRead::absent;
  text = std::move(*read.value());
  return RecordRead::read;
}

// Access is granted first, so a refused grant leaves the folder unplaced.
Result<void> place(const Context& context, const fs::path& folder) {
  if (auto granted = allow(context.grants, folder); !granted) return granted;
  context.state.place(folder);
  return {};
}

bool held_elsewhere(const fs::path& folder) {
  const std::optional<Holder> holder = holder_of(folder);
  return holder && holder->pid != static_cast<long>(platform::process_id());
}

// Only a real folder (not a link) that still holds the manifest is deleted, and the deletion
// never follows links inside it, so a wrong record cannot take anything else with it.
// A folder that another running instance uses is its data, whatever the record says.
void delete_old_folder(const Context& context, const fs::path& old) {
  std::error_code error;
  const fs::file_status entry = fs::symlink_status(old, error);
  // A folder that is already gone needs no report as left behind.
  if (error || !fs::exists(entry)) return;
  if (!fs::is_directory(entry) || !holds_data(old) || held_elsewhere(old)) {
    context.state.set_left_behind(old);
    return;
  }
  fs::remove_all(old, error);
  if (error) context.state.set_left_behind(old);
}

Result<void> place_recorded(const Context& context, const Record& record) {
  // The copy writes the manifest last, so its presence shows that the new folder is complete.
  // Without it the old folder and the record both stay as they are.
  if (record.cleanup && holds_data(record.path)) {
    const fs::path& old = *record.cleanup;
    // With path /data/old/new and cleanup /data/old, deleting the old folder would take the new
    // one with it, so only the cleanup entry is dropped.
    if (!path_rules::is_inside(record.path, old, path_rules::FolderItself::kInside)) {
      delete_old_folder(context, old);
    }
    // Drops the cleanup whether or not the deletion worked, so it is tried once. For the default
    // root this removes the record file.
    if (auto written = write_record(context.folders, record.path); !written) return written;
  }
  return place(context, record.path);
}

Result<void> place_default(const Context& context, const fs::path& root) {
  const fs::path legacy = legacy_root(root);
  std::error_code error;
  if (!entry_exists(root) && fs::is_directory(legacy, error)) {
    // A failed rename ends the placement: creating an empty root instead would hide the legacy
    // folder from later starts, which look for it only while nothing is at the root.
    if (const int moved = platform::rename_path(legacy, root); moved != 0) {
      return fail(system_text(moved));
    }
  }
  fs::create_directories(root, error);
  if (error) return fail(system_text(error));
  return place(context, root);
}

// Neither creates the root nor renames a legacy folder, unlike place_default.
Result<void> place_unreadable(const Context& context, const fs::path& root) {
  context.state.mark_unreadable();
  return place(context, root);
}

}  // namespace

Result<void> place_at_start(const Context& context) {
  auto root = default_root(context.folders);
  if (!root) return failure(root);
  auto file = record_file(context.folders);
  if (!file) return place_default(context, root.value());
  std::string text;
  switch (read_record_text(file.value(), text)) {
    case RecordRead::absent:
      return place_default(context, root.value());
    case RecordRead::unreadable:
      return place_unreadable(context, root.value());
    case RecordRead::read:
      break;
  }
  const std::optional<Record> record = parse_record(text);
  if (!record) return place_unreadable(context, root.value());
  return place_recorded(context, *record);
}

// Must choose as place_at_start does, or restore would claim one folder and then place another.
std::optional<fs::path> planned_root(const Context& context) {
  auto root = default_root(context.folders);
  if (!root) return std::nullopt;
  auto file = record_file(context.folders);
  std::string text;
  if (!file || read_record_text(file.value(), text) != RecordRead::read) return root.value();
  const std::optional<Record> record = parse_record(text);
  return record ? record->path : root.value();
}

std::optional<TakenFolder> hold_folder(const Context& context, const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  auto claimed = context.state.claim(folder);
  if (!claimed) return std::nullopt;
  if (claimed.value().taken_by) return TakenFolder{folder, *claimed.value().taken_by};
  context.state.hold(claimed.value().held);
  return std::nullopt;
}

std::optional<TakenFolder> restore(const Context& context, std::ostream& errors) {
  // Held before the restore changes anything, when the folder is already there.
  if (const auto planned = planned_root(context)) {
    // Returns before place_at_start, so no cleanup, rename or record change happens while another
    // process holds the folder.
    if (auto taken = hold_folder(context, *planned)) return taken;
  }
  if (auto placed = place_at_start(context); !placed) {
    errors << kNotPlacedPrefix << error_text(placed) << '\n' << std::flush;
    return std::nullopt;
  }
  auto root = context.state.root();
  if (!root) return std::nullopt;
  // Needed a second time for a folder that was not at this path before, such as a legacy folder
  // just renamed along with its lock file.
  return hold_folder(context, root.value());
}

}  // namespace pellory::data_folder
