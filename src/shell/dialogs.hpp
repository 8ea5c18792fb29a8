#pragma once

// What the shell offers the program in native dialogs: the folder picker and two-button or
// warning message dialogs. The backend implements them; nothing here waits for the user: every
// answer comes back through a callback on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::shell {

class FolderPicker {
 public:
  // The picked folder, nothing when closed without one, or the picker's error (for example
  // when the picked location is not a file path).
  using Picked = Result<std::optional<std::filesystem::path>>;
  using Done = std::function<void(Picked)>;

  virtual ~FolderPicker() = default;
  // Shows the picker as a child of the window `parent`, opening in `start_in` when given, and
  // returns at once; `done` runs once, on the main thread, when the picker closes.
  virtual void pick_folder(std::string_view parent, std::string_view title,
                           const std::optional<std::filesystem::path>& start_in, Done done) = 0;
};

struct Question {
  std::string title;
  std::string message;
  std::string first;
  std::string second;
};

// Message dialogs, parented to the window `main` when it exists. Callable from any thread.
class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // Shows a two-button information dialog and returns at once; `on_first` runs on the main
  // thread, only when the first button was chosen.
  virtual void ask(const Question& question, std::function<void()> on_first) = 0;
  // Shows a warning with the system's single OK button and returns at once.
  virtual void warn(const std::string& title, const std::string& message) = 0;
};

// A set of folders pages may read, which only ever grows.
class GrantableScope {
 public:
  virtual ~GrantableScope() = default;
  // Lets pages read `folder` and everything below it; fails with the shell's text.
  virtual Result<void> allow(const std::filesystem::path& folder) = 0;
};

}  // namespace pellory::shell
