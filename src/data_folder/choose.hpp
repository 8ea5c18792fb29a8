#pragma once

// Choosing a new place for the data folder: the folder picker and the placement rules.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "data_folder/context.hpp"
#include "lib/result.hpp"
#include "shell/dialogs.hpp"

namespace pellory::data_folder {

inline constexpr std::string_view kPickerTitle = "Choose a location for Pellory's data";
inline constexpr std::string_view kContainsOtherFilesText =
    " contains other files. Choose another folder.";
inline constexpr std::string_view kInsideCurrentText =
    "This folder is inside your current data folder. Choose a folder outside it.";

// The shell's folder picker (the dialog plug-in).
using FolderPicker = shell::FolderPicker;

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

// Before the picker: the current root, whether it is in order, and where the picker opens.
struct ChoiceStart {
  fs::path root;
  bool current_ok = false;
  std::optional<fs::path> start_in;
};
Result<ChoiceStart> start_choice(const Context& context);

// After the picker: the verdict on what it answered. A chosen folder is kept as the pending
// choice for `apply_data_folder_choice`.
Result<Choice> finish_choice(const Context& context, const ChoiceStart& start,
                             const FolderPicker::Picked& picked);

// Command `choose_data_folder`: `window` becomes the picker's parent. `verdict` runs the
// finishing step where the caller wants it (it reads the file system); `done` gets the answer.
using ChoiceDone = std::function<void(Result<Choice>)>;
using VerdictRunner = std::function<void(std::function<void()>)>;
void choose_data_folder(const Context& context, FolderPicker& picker, std::string_view window,
                        VerdictRunner verdict, ChoiceDone done);

}  // namespace pellory::data_folder
