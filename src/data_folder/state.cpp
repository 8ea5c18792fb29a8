#include "data_folder/state.hpp"

#include <string>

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

void DataFolder::settle(const fs::path& root) {
  place(root);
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
  std::optional<fs::path> choice = std::move(pending_choice_);
  pending_choice_.reset();
  return choice;
}

void DataFolder::set_pending_choice(const fs::path& folder) {
  std::lock_guard lock(pending_mutex_);
  pending_choice_ = folder;
}

}  // namespace pellory::data_folder
