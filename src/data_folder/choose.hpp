#pragma once

// Choosing a new place for the data folder: the folder picker and the placement rules.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "data_folder/context.hpp"
#include "lib/result.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kPickerTitle = "Choose a location for Pellory's data";
inline constexpr std::string_view kContainsOtherFilesText =
    " contains other files. Choose another folder.";
inline constexpr std::string_view kInsideCurrentText =
    "This folder is inside your current data folder. Choose a folder outside it.";

// The shell's folder picker (the dialog plug-in).
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows the picker as a child of the window `parent`, opening in `start_in` when given, and
  // waits for it: the picked folder, nothing when closed without one, or the plug-in's error
  // (for example when the picked location is not a file path).
  virtual Result<std::optional<fs::path>> pick_folder(std::string_view parent,
                                                      std::string_view title,
                                                      const std::optional<fs::path>& start_in) = 0;
};

// The answer of `choose_data_folder`.
struct Choice {
  enum class Kind { cancelled, current, refused, chosen };
  Kind kind = Kind::cancelled;
  std::string reason;                   // refused
  std::string path;                     // chosen
  std::optional<std::string> manifest;  // chosen: the text of its manifest when it holds data
};

// {"kind":"cancelled"|"current"} | {"kind":"refused","reason":…} |
// {"kind":"chosen","path":…,"manifest":…|null}
nlohmann::ordered_json to_json(const Choice& choice);

// Where the data would go for a picked folder F: F itself when it holds data or is an empty
// folder named "Pellory" (any case), else F/Pellory unless that holds other things.
struct Target {
  fs::path path;
  bool has_data = false;
};
Result<Target> target_for(const fs::path& picked);

// Command `choose_data_folder`: `window` becomes the picker's parent. A chosen folder is kept as
// the pending choice for `apply_data_folder_choice`.
Result<Choice> choose_data_folder(const Context& context, FolderPicker& picker,
                                  std::string_view window);

}  // namespace pellory::data_folder
