#pragma once

// `DataFolder`: the host's managed state of where the data folder is for this run. Each field
// has its own mutex, held only to copy or replace the field, never during file work or waits.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::data_folder {

namespace fs = std::filesystem;

inline constexpr std::string_view kNoRootText =
    "Pellory couldn't find a location for its default data folder.";

class DataFolder {
 public:
  // The data folder of this run, or kNoRootText until the restore has placed one.
  Result<fs::path> root() const;
  // Sets the root at start-up.
  void place(const fs::path& root);
  // Makes `root` the data folder after a successful change and clears the unreadable flag.
  void settle(const fs::path& root);

  bool unreadable() const;
  void mark_unreadable();

  std::optional<fs::path> left_behind() const;
  void set_left_behind(const fs::path& folder);

  // The folder last answered as chosen; taking it leaves none, so two applies cannot both move.
  std::optional<fs::path> take_pending_choice();
  void set_pending_choice(const fs::path& folder);

 private:
  mutable std::mutex root_mutex_;
  std::optional<fs::path> current_root_;
  mutable std::mutex unreadable_mutex_;
  bool unreadable_flag_ = false;
  mutable std::mutex pending_mutex_;
  std::optional<fs::path> pending_choice_;
  mutable std::mutex left_behind_mutex_;
  std::optional<fs::path> left_behind_;
};

}  // namespace pellory::data_folder
