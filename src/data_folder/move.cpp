/*
 * Carries out a change of the data folder and keeps the record on disk and the state in memory in
 * step with it. apply_data_folder_choice takes the pending choice and hands it to move_task, which
 * either adopts the target as it is or moves the old data there, by rename if possible and
 * otherwise by a counted, verified copy. use_default_data_folder goes back without moving
 * anything. Both commands settle the state last, after the record, the lock claim and the page
 * grant have succeeded. Errors travel up as results whose text names the path concerned.
 */
#include "data_folder/move.hpp"

#include <cerrno>
#include <exception>
#include <string>
#include <vector>

#include "data_folder/lock.hpp"
#include "data_folder/paths.hpp"
#include "data_folder/record.hpp"
#include "lib/file_write.hpp"
#include "lib/unique_fd.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::data_folder {

namespace {

// A copy is made writable by its owner alone; the source's permission bits follow at once.
constexpr unsigned kCopyingFileMode = 0200;
using platform::OpenFlags;

std::string couldnt_read(const fs::path& folder, const std::string& why) {
  return "Couldn't read " + path_text(folder) + ".\n" + why;
}

std::string couldnt_copy(const fs::path& path, const std::string& why) {
  return "Couldn't copy " + path_text(path) + ".\n" + why;
}

std::string incomplete(const fs::path& source) {
  return "The copy of " + path_text(source) + " is incomplete.";
}

// The size of the entry itself (a link's own size, not its target's).
Result<std::uint64_t> entry_size(const fs::path& path) {
  const auto facts = platform::link_facts(path);
  if (!facts) return fail(system_text(facts.error));
  return static_cast<std::uint64_t>(facts.value.size);
}

// The size of what the path leads to; copy_entry measures a copied file with this and a copied
// link with entry_size.
Result<std::uint64_t> followed_size(const fs::path& path) {
  const auto facts = platform::path_facts(path);
  if (!facts) return fail(system_text(facts.error));
  return static_cast<std::uint64_t>(facts.value.size);
}

// A link is copied as a link: following it could pull in a whole other tree, and a dangling one
// would stop the move.
std::error_code copy_link(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // Clears the way, since copy_symlink fails on an existing entry. Removing a path that does not
  // exist is not an error.
  fs::remove(to, error);
  if (error) return error;
  fs::copy_symlink(from, to, error);
  return error;
}

// Called on failure branches only: a number of 0 would make an error_code that reads as success.
std::error_code system_error(int error_number) {
  return {error_number, std::system_category()};
}

// Shared by the whole recursion of one copy. The references are borrowed from the caller of
// copy_dir, so `copied` still tells how far the copy came after a failure.
struct CopyState {
  std::uint64_t& copied;
  std::uint64_t total;
  const ProgressCallback& progress;
  const CopyFile& copy_file;
};

Result<void> copy_entry(const fs::directory_entry& entry, const fs::path& to, CopyState& state);

// Recurses through copy_entry and stops at the first failure, leaving what was copied so far;
// move_data is the one that clears it away.
Result<void> copy_folder(const fs::path& from, const fs::path& to, CopyState& state,
                         bool top_level) {
  std::error_code error;
  fs::create_directories(to, error);
  if (error) return fail(couldnt_copy(to, system_text(error)));
  fs::directory_iterator entries(from, error);
  if (error) return fail(couldnt_copy(from, system_text(error)));
  // Holds a copy of the entry, because the iterator's own entry changes with the next increment.
  std::optional<fs::directory_entry> manifest;
  // A failed increment turns the iterator into the end iterator, so the loop just ends and the
  // error has to be checked after it.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    if (top_level && entry.path().filename() == std::string(kManifestName)) {
      manifest = entry;
      continue;
    }
    if (auto copied = copy_entry(entry, to / entry.path().filename(), state); !copied) {
      return copied;
    }
  }
  // Has to come before the manifest is copied: a listing that was cut short would otherwise be
  // finished off with a manifest and pass for whole.
  if (error) return fail(couldnt_copy(from, system_text(error)));
  if (manifest) return copy_entry(*manifest, to / manifest->path().filename(), state);
  return {};
}

Result<void> copy_entry(const fs::directory_entry& entry, const fs::path& to, CopyState& state) {
  const fs::path& from = entry.path();
  std::error_code error;
  // The link itself is looked at, so a link to a folder is not taken for a folder and descended
  // into.
  const fs::file_status kind = entry.symlink_status(error);
  if (error) return fail(couldnt_copy(from, system_text(error)));
  // Below the top level a file with the manifest's name is an ordinary file, copied in listing
  // order.
  if (fs::is_directory(kind)) return copy_folder(from, to, state, false);

  const bool link = fs::is_symlink(kind);
  // Whatever is neither folder nor link goes to copy_file, so with system_copy_file a named pipe
  // or other special file ends the whole copy with an error.
  error = link ? copy_link(from, to) : state.copy_file(from, to);
  if (error) return fail(couldnt_copy(from, system_text(error)));
  auto copied_size = link ? entry_size(to) : followed_size(to);
  if (!copied_size) return fail(couldnt_copy(from, error_text(copied_size)));
  // Read after the copy, so a source that grew meanwhile is caught too: 5000 bytes copied against
  // 5200 now is answered as incomplete.
  auto source_size = entry_size(from);
  if (!source_size) return fail(couldnt_copy(from, error_text(source_size)));
  if (copied_size.value() != source_size.value()) return fail(incomplete(from));
  state.copied += copied_size.value();
  if (state.progress) state.progress(state.copied, state.total);
  return {};
}

// A missing target is fine, since the rename or the copy creates it. An existing one must go
// first, and a folder that gained an entry since it was chosen stops the move here, before
// anything is changed.
Result<void> remove_empty_target(const fs::path& target) {
  if (!entry_exists(target)) return {};
  if (platform::remove_empty_folder(target) != 0) {
    return fail(path_text(target) + std::string(kNoLongerEmptyText));
  }
  return {};
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(system_text(error));
  return {};
}

// The folder is made before the record is written, so a folder that cannot be made leaves the
// record as it was.
Result<void> switch_to(const Context& context, const fs::path& target) {
  if (auto made = create_folder(target); !made) return made;
  return write_record(context.folders, target);
}

// Moves the data of `old` to `target`. The record always names the folder that holds the whole
// data: the target once it is renamed or completely copied, else the old folder.
Result<void> move_data(const Context& context, const fs::path& target, const fs::path& old,
                       ProgressThrottle& throttle, const MoveHooks& hooks) {
  if (auto removed = remove_empty_target(target); !removed) return removed;
  if (auto made = make_parent_folders(target); !made) return made;
  // Written ahead of the rename, so that a record that cannot be written stops the move while the
  // data is still in its old place.
  if (auto written = write_record(context.folders, target); !written) return written;
  // Any rename failure leads to the copy below, not only a target on another file system.
  if (platform::rename_path(old, target) == 0) return {};

  // Points back at the old folder for the whole length of the copy, so a copy that is interrupted
  // leaves the record on the complete data.
  if (auto written = write_record(context.folders, old); !written) return written;
  const ProgressCallback report = [&](std::uint64_t copied, std::uint64_t total) {
    throttle.report(copied, total);
  };
  if (auto copied = copy_tree(old, target, report, hooks.copy_file); !copied) {
    std::error_code ignored;
    // The target did not exist when the copy began, so what is there now is the partial copy. An
    // error here is dropped in favour of the copy's own failure, which is what the caller needs to
    // see.
    fs::remove_all(target, ignored);
    return copied;
  }
  // The old folder is not deleted here but recorded as the cleanup: moving /a to /b records path
  // /b and cleanup /a, and the next start deletes /a once /b is seen to hold the manifest.
  return write_record(context.folders, target, old);
}

// Who holds `folder`, when it is another process (our own lock on the current root, reached
// through another path, does not count).
std::optional<Holder> taken_elsewhere(const fs::path& folder) {
  std::optional<Holder> holder = holder_of(folder);
  if (holder && holder->pid == static_cast<long>(platform::process_id())) return std::nullopt;
  return holder;
}

// The new root's lock, taken before it becomes the root when the folder has a lock file (one
// moved along with the data, say): one writer per folder also after a move. A folder without one
// gets it with its first write.
Result<std::shared_ptr<const HeldFolder>> hold_new_root(const Context& context,
                                                        const fs::path& root) {
  auto claimed = context.state.claim(root);
  if (!claimed) return failure(claimed);
  if (claimed.value().taken_by) return fail(in_use_text(root, *claimed.value().taken_by));
  return claimed.value().held;
}

}  // namespace

nlohmann::ordered_json to_json(const Progress& progress) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["copiedBytes"] = progress.copied_bytes;
  json["totalBytes"] = progress.total_bytes;
  return json;
}

std::error_code system_copy_file(const fs::path& from, const fs::path& to) {
  // Not blocking, so that a named pipe among the files is refused rather than waited on.
  const auto in = platform::open_path(from, OpenFlags::kRead | OpenFlags::kNonBlocking);
  if (!in) return system_error(in.error);
  // Asked of the open descriptor, not the path, so kind and permissions belong to the very file
  // that is read below.
  const auto facts = platform::file_facts(in.value.get());
  if (!facts) return system_error(facts.error);
  if (facts.value.kind != platform::FileKind::kRegular) {
    return std::make_error_code(std::errc::not_supported);
  }
  auto out = platform::open_path(to, OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate,
                                 kCopyingFileMode);
  if (!out) return system_error(out.error);
  // Can come before the data because write permission is checked when a file is opened: for a
  // source with mode 0444 the open descriptor still writes after the copy has become read-only.
  if (const int error = platform::set_permissions(out.value.get(), facts.value.permissions)) {
    return system_error(error);
  }
  // A short transfer is only a step (see send_rest), where a single-shot copy would call any
  // short copy an input/output error.
  if (const int error = platform::send_rest(in.value.get(), out.value.get(), kCopyChunkBytes)) {
    return system_error(error);
  }
  // A file system that writes late (a network share) reports its failure when the file closes.
  if (const int error = platform::close_checked(out.value)) return system_error(error);
  return {};
}

// last_event_ is set by calling the member now_, so now_ must stay declared before it; the
// parameter has been moved from by then.
ProgressThrottle::ProgressThrottle(ProgressEvents& events, Clock now)
    : events_(events), now_(std::move(now)), last_event_(now_()) {}

// With the move begun at 0 ms, a report at 40 ms is dropped, one at 120 ms is sent and one at 180
// ms is dropped again. Once `copied` reaches `total` every report is sent, also those for empty
// files that follow.
void ProgressThrottle::report(std::uint64_t copied, std::uint64_t total) {
  const auto now = now_();
  if (copied < total && now - last_event_ < kProgressInterval) return;
  last_event_ = now;
  events_.send(Progress{copied, total});
}

// Counts by the same rules as copy_entry, so that the progress of an unchanged tree ends exactly
// at the total: a file of 100 bytes and a link whose text is 12 bytes give 112. The iterator does
// not descend into linked folders.
Result<std::uint64_t> tree_bytes(const fs::path& folder) {
  std::error_code error;
  std::uint64_t total = 0;
  fs::recursive_directory_iterator entries(folder, error);
  if (error) return fail(couldnt_read(folder, system_text(error)));
  for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
    const fs::file_status kind = entries->symlink_status(error);
    if (error) return fail(couldnt_read(folder, system_text(error)));
    if (fs::is_directory(kind)) continue;
    auto size = entry_size(entries->path());
    if (!size) return fail(couldnt_read(folder, error_text(size)));
    total += size.value();
  }
  if (error) return fail(couldnt_read(folder, system_text(error)));
  return total;
}

Result<void> copy_dir(const fs::path& from, const fs::path& to, std::uint64_t& copied,
                      std::uint64_t total, const ProgressCallback& progress,
                      const CopyFile& copy_file) {
  CopyState state{copied, total, progress, copy_file};
  return copy_folder(from, to, state, true);
}

// Counting first also means that a source that cannot be listed fails before anything is written
// to `to`.
Result<void> copy_tree(const fs::path& from, const fs::path& to, const ProgressCallback& progress,
                       const CopyFile& copy_file) {
  auto total = tree_bytes(from);
  if (!total) return failure(total);
  std::uint64_t copied = 0;
  return copy_dir(from, to, copied, total.value(), progress, copy_file);
}

Result<void> move_task(const Context& context, const fs::path& target,
                       const std::optional<fs::path>& old, ProgressEvents& events,
                       const MoveHooks& hooks) {
  ProgressThrottle throttle(events, hooks.now);
  std::error_code error;
  // Without an old folder there is nothing to move, and a target with a manifest is adopted as it
  // is, leaving the old data untouched. An old folder that cannot be looked at counts as missing.
  if (!old || !fs::is_directory(*old, error) || holds_data(target)) {
    return switch_to(context, target);
  }
  return move_data(context, target, *old, throttle, hooks);
}

Result<Status> apply_data_folder_choice(const Context& context, ProgressEvents& events,
                                        std::string_view /*window*/, const MoveHooks& hooks,
                                        DataMove data) {
  const std::optional<fs::path> target = context.state.take_pending_choice();
  if (!target) return fail(std::string(kChooseFirstText));
  if (auto taken = taken_elsewhere(*target)) return fail(in_use_text(*target, *taken));
  auto current = status(context);
  if (!current) return failure(current);
  std::optional<fs::path> old;
  // When the current folder has a problem, `old` stays empty and move_task merely switches.
  if (data == DataMove::kMove && !current.value().problem) {
    auto root = context.state.root();
    if (!root) return failure(root);
    old = root.value();
  }
  // Turns exceptions, such as one thrown by a hook or a failed allocation, into an ordinary
  // failure.
  try {
    if (auto moved = move_task(context, *target, old, events, hooks); !moved) {
      return failure(moved);
    }
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // Claimed after the move, because the lock file may have come along with the data.
  auto held = hold_new_root(context, *target);
  if (!held) return failure(held);
  if (auto granted = allow(context.grants, *target); !granted) return failure(granted);
  context.state.settle(*target, std::move(held.value()));
  return status(context);
}

Result<Status> use_default_data_folder(const Context& context, std::string_view /*window*/) {
  auto root = default_root(context.folders);
  if (!root) return failure(root);
  if (auto made = create_folder(root.value()); !made) return failure(made);
  // Claimed before the record is touched, unlike in a move: no data travels here, so a default
  // folder in use elsewhere leaves the recorded choice standing.
  auto held = hold_new_root(context, root.value());
  if (!held) return failure(held);
  if (auto written = write_record(context.folders, root.value()); !written) {
    return failure(written);
  }
  if (auto granted = allow(context.grants, root.value()); !granted) return failure(granted);
  context.state.settle(root.value(), std::move(held.value()));
  return status(context);
}

}  // namespace pellory::data_folder
