#pragma once

// Moving the data folder: switching to a folder that holds data, renaming the folder on one file
// system, or copying it file by file with progress, and switching back to the default folder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "data_folder/context.hpp"
#include "data_folder/status.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kChooseFirstText = "Choose a folder first.";
inline constexpr std::string_view kNoLongerEmptyText =
    " is no longer empty. Choose another folder.";

// Progress events come at most this often while copying, so that many small files do not flood
// the page; the file that completes the copy always sends one.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// The payload of the host event "data-folder-progress".
struct Progress {
  std::uint64_t copied_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// {"copiedBytes":…,"totalBytes":…}
nlohmann::ordered_json to_json(const Progress& progress);

// Where the shell sends "data-folder-progress" to the window `main`; failures are its own.
class ProgressEvents {
 public:
  virtual ~ProgressEvents() = default;
  virtual void send(const Progress& progress) = 0;
};

// Called with (copied bytes, total bytes) after every copied file.
using ProgressCallback = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// How much one system call of a file copy moves at most; the copy loops until the end.
inline constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;

// Copies one regular file, creating or replacing the target, keeping its permission bits. A
// failure answers the system's own reason. Replaceable so that tests can make
// a copy fail part way.
using CopyFile = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
std::error_code system_copy_file(const fs::path& from, const fs::path& to);

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct MoveHooks {
  CopyFile copy_file = system_copy_file;
  Clock now = [] { return std::chrono::steady_clock::now(); };
};

// Decides which progress reports become events: a report is sent when the copy is complete or
// at least kProgressInterval has passed since the last event (or since the move began).
class ProgressThrottle {
 public:
  ProgressThrottle(ProgressEvents& events, Clock now);
  void report(std::uint64_t copied, std::uint64_t total);

 private:
  ProgressEvents& events_;
  Clock now_;
  std::chrono::steady_clock::time_point last_event_;
};

// Total size of every entry below `folder` that is not a folder (links count as themselves).
Result<std::uint64_t> tree_bytes(const fs::path& folder);

// Copies the folder `from` into `to`. Links are copied as links. At the top level the manifest is
// copied last, so that a copy that stops part way never looks like a complete data folder.
Result<void> copy_dir(const fs::path& from, const fs::path& to, std::uint64_t& copied,
                      std::uint64_t total, const ProgressCallback& progress,
                      const CopyFile& copy_file = system_copy_file);

// Counts `from` with tree_bytes, then copies it to `to` with copy_dir.
Result<void> copy_tree(const fs::path& from, const fs::path& to, const ProgressCallback& progress,
                       const CopyFile& copy_file = system_copy_file);

// The move task: switch to `target`, or move the data of `old` there (rename, else copy).
Result<void> move_task(const Context& context, const fs::path& target,
                       const std::optional<fs::path>& old, ProgressEvents& events,
                       const MoveHooks& hooks = {});

// What `apply_data_folder_choice` does with the current folder's data.
enum class DataMove {
  // Moved into a chosen folder that holds no data yet (the change from the settings).
  kMove,
  // Left where it is: the chosen folder is used as it is, made when it does not exist. A start
  // that settles a folder it could not open asks for this, so that the folder it could not read
  // is never carried along to the new place.
  kLeave,
};

// Command `apply_data_folder_choice`: switches or moves to the pending choice and answers the new
// status. Blocks while a copy runs: call it from a thread of the blocking pool.
Result<Status> apply_data_folder_choice(const Context& context, ProgressEvents& events,
                                        std::string_view window, const MoveHooks& hooks = {},
                                        DataMove data = DataMove::kMove);

// Command `use_default_data_folder`: switches back to the default folder; nothing is moved.
Result<Status> use_default_data_folder(const Context& context, std::string_view window);

}  // namespace pellory::data_folder
