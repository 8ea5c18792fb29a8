#pragma once

// `DataFolder`: the host's managed state of where the data folder is for this run. Each field
// has its own mutex, held only to copy or replace the field, never during file work or waits.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "data_folder/lock.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

namespace fs = std::filesystem;

inline constexpr std::string_view kNoRootText =
    "Pellory couldn't find a location for its default data folder.";
inline constexpr std::string_view kHandedOverText =
    "the data folder was handed to a new instance of Pellory";

class DataFolder {
 public:
  // The data folder of this run, or kNoRootText until the restore has placed one.
  Result<fs::path> root() const;
  // Sets the root at start-up.
  void place(const fs::path& root);
  // Makes `root` the data folder after a successful change and clears the unreadable flag;
  // `held` (the new root's lock, none when it has no lock file yet) replaces the folder held
  // before.
  void settle(const fs::path& root, std::shared_ptr<const HeldFolder> held = nullptr);

  bool unreadable() const;
  void mark_unreadable();

  std::optional<fs::path> left_behind() const;
  void set_left_behind(const fs::path& folder);

  // The folder last answered as chosen; taking it leaves none, so two applies cannot both move.
  std::optional<fs::path> take_pending_choice();
  void set_pending_choice(const fs::path& folder);

  // This process as lock files name it (its single-instance socket).
  void set_self(Holder self);
  // Claims `folder` for this process without writing into it: a folder held already (also
  // when reached by another path) is shared, else the lock of its lock file is taken, when it
  // has one (`LockFile::kTakeIfThere`). Changes nothing else.
  Result<Claim> claim(const fs::path& folder) const;
  // Makes `held` the folder that writes go into; the one held before is released.
  void hold(std::shared_ptr<const HeldFolder> held) const;
  // The current root, held for writing: claimed on first use when it was not held yet (a
  // folder that did not exist at start, or had no lock file, say), its lock file made then.
  // Fails with kNoRootText, the system's text, or the text naming the process that holds the
  // folder.
  Result<std::shared_ptr<const HeldFolder>> writable() const;
  // Gives the data folder up for good, for a restart that hands it to the next instance: its
  // lock goes and no later write claims it again.
  void let_go();

 private:
  Result<Claim> claim_locked(const fs::path& folder, LockFile file) const;

  mutable std::mutex root_mutex_;
  std::optional<fs::path> current_root_;
  mutable std::mutex unreadable_mutex_;
  bool unreadable_flag_ = false;
  mutable std::mutex pending_mutex_;
  std::optional<fs::path> pending_choice_;
  mutable std::mutex left_behind_mutex_;
  std::optional<fs::path> left_behind_;
  // Claims run one at a time: two claims of one folder by this process would each find the
  // other's lock. A claim only opens and locks without waiting, so the mutex is held briefly.
  mutable std::mutex claim_mutex_;
  Holder self_ = this_process({});
  bool let_go_ = false;
  mutable std::mutex held_mutex_;
  mutable std::shared_ptr<const HeldFolder> held_;
};

}  // namespace pellory::data_folder
