/*
 * Builds the status the front end reads from the placed root, the default root and the flags in
 * DataFolder, and passes folders on to the two grants. status() needs both roots: it fails when
 * the default one can't be found, even if another root is placed.
 */
#include "data_folder/status.hpp"

#include "data_folder/paths.hpp"
#include "data_folder/record.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory::data_folder {

nlohmann::ordered_json to_json(const Status& status) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["path"] = status.path;
  json["isDefault"] = status.is_default;
  // An absent value is written as null, so the key is still there.
  json["problem"] = status.problem ? nlohmann::ordered_json(*status.problem) : nullptr;
  json["leftBehind"] = status.left_behind ? nlohmann::ordered_json(*status.left_behind) : nullptr;
  return json;
}

std::optional<std::string> problem_of(bool unreadable, bool is_default, const fs::path& root) {
  // Tested before is_default, so an unreadable record is reported even while the default folder is
  // in use.
  if (unreadable) return std::string(kProblemUnreadable);
  if (is_default) return std::nullopt;
  std::error_code error;
  // is_directory answers false on an error too, so a folder that can't be looked at also counts as
  // missing.
  if (!fs::is_directory(root, error)) return std::string(kProblemMissing);
  return std::nullopt;
}

Result<Status> status(const Context& context) {
  auto root = context.state.root();
  if (!root) return failure(root);
  auto fallback = default_root(context.folders);
  if (!fallback) return failure(fallback);
  Status status;
  status.path = path_text(root.value());
  status.is_default = path_rules::same_location(root.value(), fallback.value());
  status.problem = problem_of(context.state.unreadable(), status.is_default, root.value());
  if (auto left = context.state.left_behind()) status.left_behind = path_text(*left);
  return status;
}

Result<Status> data_folder_status(const Context& context, std::string_view /*window*/) {
  return status(context);
}

Result<void> allow(const Grants& grants, const fs::path& folder) {
  if (auto granted = grants.file_system.allow(folder); !granted) return granted;
  return grants.asset.allow(folder);
}

}  // namespace pellory::data_folder
