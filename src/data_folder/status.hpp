#pragma once

// `Status`: the data folder as the front end sees it, the answer of the `data_folder` command.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "data_folder/context.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kProblemMissing = "missing";
inline constexpr std::string_view kProblemUnreadable = "unreadable";

struct Status {
  std::string path;  // the current root as text
  bool is_default = false;
  std::optional<std::string> problem;  // "missing", "unreadable" or none
  std::optional<std::string> left_behind;
};

// {"path":…,"isDefault":…,"problem":…,"leftBehind":…}, keys in that order.
nlohmann::ordered_json to_json(const Status& status);

// The status of the current root (kNoRootText before one is placed).
Result<Status> status(const Context& context);

// Command `data_folder`.
Result<Status> data_folder_status(const Context& context, std::string_view window);

// The problem the status reports for `root`: "unreadable" while the record could not be read,
// none for the default folder, "missing" when the root is not an existing folder.
std::optional<std::string> problem_of(bool unreadable, bool is_default, const fs::path& root);

}  // namespace pellory::data_folder
