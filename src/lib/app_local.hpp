#pragma once

// App-local files: small per-installation records kept outside the data folder, in the
// application-data folder, named by bare file names.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory {

// The per-user folders the shell resolves (on Linux: platform/linux/folders).
class StandardFolders {
 public:
  virtual ~StandardFolders() = default;
  // The user's Documents folder; fails with a text when it cannot be found.
  virtual Result<std::filesystem::path> documents() const = 0;
  // This application's own data folder; it may not exist yet.
  virtual Result<std::filesystem::path> app_local_data() const = 0;
};

// The records kept here are a few kilobytes; a file far larger than any of them is not ours to
// read whole on the main thread.
inline constexpr std::size_t kAppLocalFileMaxBytes = 4 * 1024 * 1024;

inline constexpr std::string_view kNotFileNameText = "not a file name: ";
inline constexpr std::string_view kNotAppLocalFileText = "not an app-local file: ";

// The app-local files that pages read and write ("unsaved.json" keeps what the data folder did
// not take yet, "window-ground.json" the ground the window opens in). The record of the chosen
// data folder is not among them: only the host writes it.
inline constexpr std::array<std::string_view, 6> kPageAppLocalFiles = {
    "usage.json",          "pop-outs.json", "focus-pad.json",
    "agent-activity.json", "unsaved.json",  "window-ground.json"};

// The path of the app-local file `name`, which must be a bare file name: non-empty, not starting
// with ".", without "/", "\" or NUL bytes.
Result<std::filesystem::path> app_local_file(const StandardFolders& folders, std::string_view name);

// Command `read_app_local_file`: the file's text, or nothing when there is no such file.
Result<std::optional<std::string>> read_app_local_file(const StandardFolders& folders,
                                                       std::string_view window,
                                                       std::string_view name);

// Command `write_app_local_file`: replaces the file whole.
Result<void> write_app_local_file(const StandardFolders& folders, std::string_view window,
                                  std::string_view name, std::string_view text);

// What a file a page could not read is renamed to, beside it: "unsaved.json.damaged".
inline constexpr std::string_view kSetAsideSuffix = ".damaged";
// Damaged copies of one file kept side by side ("unsaved.json.damaged 2" and on): a file damaged
// at every start for months would still not fill the folder, nor a start try names for long.
inline constexpr int kMaxSetAsideCopies = 100;
inline constexpr std::string_view kTooManySetAsideText =
    "too many damaged copies are kept already of ";

// Command `set_app_local_file_aside`: renames the page's app-local file `name`, which it could
// not read, to the first free of `<name>.damaged`, `<name>.damaged 2`, ... beside it (never
// replacing one kept before, and a link itself, not what it names), so that what it held is
// kept when the page writes the file anew. Answers the path it now has, for the user to be
// told; nothing when there was no such file.
Result<std::optional<std::string>> set_app_local_file_aside(const StandardFolders& folders,
                                                            std::string_view window,
                                                            std::string_view name);

}  // namespace pellory
