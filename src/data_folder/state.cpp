/*
 * Keeps the run's root, the lock on the folder being written and a few choices and flags, shared
 * between threads. Writes go through writable(), which reuses the held folder while it matches the
 * current root and otherwise claims the root, making its lock file. claim_mutex_ is taken before
 * held_mutex_ wherever both are needed; the reverse order could deadlock.
 */
#include "data_folder/state.hpp"

#include <string>
#include <utility>

#include "lib/file_write.hpp"

namespace pellory::data_folder {

Result<fs::path> DataFolder::root() const {
  std::optional<fs::path> root;
  {
    std::lock_guard lock(root_mutex_);
    root = current_root_;
  }
  if (!root) return fail(std::string(kNoRootText));
  return *root;
}

void DataFolder::place(const fs::path& root) {
  std::lock_guard lock(root_mutex_);
  current_root_ = root;
}

void DataFolder::settle(const fs::path& root, std::shared_ptr<const HeldFolder> held) {
  place(root);
  hold(std::move(held));
  std::lock_guard lock(unreadable_mutex_);
  unreadable_flag_ = false;
}

bool DataFolder::unreadable() const {
  std::lock_guard lock(unreadable_mutex_);
  return unreadable_flag_;
}

void DataFolder::mark_unreadable() {
  std::lock_guard lock(unreadable_mutex_);
  unreadable_flag_ = true;
}

std::optional<fs::path> DataFolder::left_behind() const {
  std::lock_guard lock(left_behind_mutex_);
  return left_behind_;
}

void DataFolder::set_left_behind(const fs::path& folder) {
  std::lock_guard lock(left_behind_mutex_);
  left_behind_ = folder;
}

std::optional<fs::path> DataFolder::take_pending_choice() {
  std::lock_guard lock(pending_mutex_);
  // Moving out of an optional leaves it engaged with a moved-from path, so the reset is what makes
  // the next take find nothing.
  std::optional<fs::path> choice = std::move(pending_choice_);
  pending_choice_.reset();
  return choice;
}

void DataFolder::set_pending_choice(const fs::path& folder) {
  std::lock_guard lock(pending_mutex_);
  pending_choice_ = folder;
}

void DataFolder::set_self(Holder self) {
  std::lock_guard lock(claim_mutex_);
  self_ = std::move(self);
}

// The caller must hold claim_mutex_. It is not recursive, which is why writable() calls this and
// not claim().
Result<Claim> DataFolder::claim_locked(const fs::path& folder, LockFile file) const {
  if (let_go_) return fail(std::string(kHandedOverText));
  std::shared_ptr<const HeldFolder> current;
  {
    std::lock_guard lock(held_mutex_);
    current = held_;
  }
  if (current) {
    if (auto shared = rebind(*current, folder)) return Claim{std::move(*shared), std::nullopt};
  }
  return claim_folder(folder, self_, file);
}

Result<Claim> DataFolder::claim(const fs::path& folder) const {
  std::lock_guard lock(claim_mutex_);
  return claim_locked(folder, LockFile::kTakeIfThere);
}

void DataFolder::hold(std::shared_ptr<const HeldFolder> held) const {
  // Declared before the lock and so destroyed after it: the old folder is released once
  // held_mutex_ is free again.
  std::shared_ptr<const HeldFolder> released;
  std::lock_guard lock(held_mutex_);
  released = std::exchange(held_, std::move(held));
}

Result<std::shared_ptr<const HeldFolder>> DataFolder::writable() const {
  auto current_root = root();
  if (!current_root) return failure(current_root);
  std::lock_guard lock(claim_mutex_);
  // Asked before held_ is looked at, so a folder passed to hold() after let_go() still can't be
  // written.
  if (let_go_) return fail(std::string(kHandedOverText));
  {
    std::lock_guard held_lock(held_mutex_);
    if (held_ && held_->root == current_root.value()) return held_;
  }
  auto claimed = claim_locked(current_root.value(), LockFile::kMake);
  if (!claimed) return failure(claimed);
  // A claim that met another holder is still a successful Result, so taken_by needs its own check.
  if (claimed.value().taken_by) {
    return fail(in_use_text(current_root.value(), *claimed.value().taken_by));
  }
  hold(claimed.value().held);
  return claimed.value().held;
}

void DataFolder::let_go() {
  std::lock_guard lock(claim_mutex_);
  let_go_ = true;
  hold(nullptr);
}

}  // namespace pellory::data_folder
