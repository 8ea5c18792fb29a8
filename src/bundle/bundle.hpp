#pragma once

// Moving the application bundle into an Applications folder when it runs from a read-only
// volume, so that updates can replace it. A Linux build never runs from a bundle, so the offer
// never shows there; the logic is kept whole and tested on a fake bundle layout.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "shell/dialogs.hpp"

namespace pellory::mac_bundle {

namespace fs = std::filesystem;

inline constexpr std::string_view kAlreadyThereTitle =
    "Pellory is already in your Applications folder";
inline constexpr std::string_view kAlreadyThereMessage =
    "This copy can't update itself. Open the one in Applications instead?";
inline constexpr std::string_view kOpenIt = "Open It";
inline constexpr std::string_view kNotNow = "Not Now";
inline constexpr std::string_view kMoveOfferTitle = "Move Pellory to your Applications folder?";
inline constexpr std::string_view kMoveOfferMessage =
    "Pellory can only update itself from your Applications folder.";
inline constexpr std::string_view kMoveToApplications = "Move to Applications";
inline constexpr std::string_view kFailureTitle =
    "Pellory couldn't move to your Applications folder";
inline constexpr std::string_view kFailureSentence =
    "Drag Pellory into your Applications folder in Finder, then open it from there.";
inline constexpr std::string_view kNoNameText = " has no name";
inline constexpr std::string_view kPartialSuffix = ".partial";

// Waits until the process $1 has ended, polling every 0.2 s, then runs the executable $2.
inline constexpr std::string_view kSwitchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2\"";

// The bundle that holds `executable` when it sits at …/X.app/Contents/MacOS/executable and the
// three folders exist (case-sensitive names).
std::optional<fs::path> bundle_of(const fs::path& executable);

// The shell's message dialogs; `on_first` of `ask` runs on the main thread.
using Question = shell::Question;
using Dialogs = shell::MessageDialogs;

// The application's orderly exit through the shell's event loop.
class Application {
 public:
  virtual ~Application() = default;
  virtual void exit(int code) = 0;
};

// What the move needs of the running system; tests replace parts of it with a fake layout.
class System {
 public:
  virtual ~System() = default;
  virtual std::optional<fs::path> executable() const;            // /proc/self/exe
  virtual bool on_read_only_volume(const fs::path& path) const;  // the volume's read-only flag
  virtual std::optional<fs::path> home() const;                  // $HOME, else the user database
  // "/Applications", then the folder "Applications" in the home folder.
  virtual std::vector<fs::path> applications_folders(const fs::path& home) const;
  // The copy tool's command line that copies the bundle `from` to the new path `to`.
  virtual std::vector<std::string> copy_command(const fs::path& from, const fs::path& to) const;
  virtual long process_id() const;
};

struct Host {
  Dialogs& dialogs;
  Application& application;
  const System& system;
};

// The first step of the setup step: when the executable runs from a bundle on a read-only
// volume, offers to open a copy already in an Applications folder or to move there. Returns as
// soon as a dialog is shown.
void offer_move(const Host& host);

// Copies the bundle into the first candidate folder that takes it (through a hidden partial copy
// renamed into place): the new bundle's path, or the latest failure's text.
Result<fs::path> move_into_applications(const Host& host, const fs::path& bundle,
                                        const std::vector<fs::path>& candidates);

// Starts the switch script that opens `bundle` once this process has ended, then exits with
// code 0; on failure shows the failure dialog and returns.
void switch_to(const Host& host, const fs::path& bundle);

// Shows the "couldn't move" warning with the hand-moving instruction and `text`.
void tell_failed(const Host& host, std::string_view text);

}  // namespace pellory::mac_bundle
