/*
 * Offers to move a bundle off a read-only volume and carries the move out. offer_move finds the
 * bundle and asks one of two questions; the answer's callback either switches to a copy already
 * there, or copies the bundle and then switches. Switching starts a detached script that waits for
 * this process to end, and then asks the application to exit. A failed move or switch ends in
 * tell_failed, while an offer that does not apply returns silently.
 */
#include "bundle/bundle.hpp"

#include <cstdlib>

#include "bundle/process.hpp"
#include "lib/file_write.hpp"
#include "platform/linux/file_calls.hpp"
#include "platform/linux/own_process.hpp"

namespace pellory::mac_bundle {

namespace {

constexpr std::string_view kMacOSFolder = "MacOS";
constexpr std::string_view kContentsFolder = "Contents";
constexpr std::string_view kBundleExtension = ".app";

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kSpace);
  return std::string(text.substr(start, end - start + 1));
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Looks at the entry itself without following a link, so a dangling link counts as existing.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return fail(system_text(error));
  return {};
}

// One candidate: a fresh partial copy beside the target, renamed into place when complete.
Result<fs::path> copy_into(const Host& host, const fs::path& bundle, const fs::path& folder,
                           const std::string& name) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(system_text(error));
  // For "X.app" this is ".X.app.partial". Being in the target's own folder lets a plain rename
  // finish the job, and the target name never shows a half-made copy.
  const fs::path partial = folder / ("." + name + std::string(kPartialSuffix));
  const fs::path target = folder / name;
  // A leftover has to go first: cp would put the bundle inside an existing folder instead of
  // making the partial copy the bundle itself.
  if (entry_exists(partial)) {
    if (auto removed = remove_tree(partial); !removed) return failure(removed);
  }
  auto copied = run_captured(host.system.copy_command(bundle, partial));
  if (!copied) return failure(copied);
  // A tool that started but ended badly still gives a value here, so its status needs its own
  // check; its error output becomes the failure text.
  if (!copied.value().succeeded) {
    (void)remove_tree(partial);
    return fail(trimmed(lossy_utf8(copied.value().error_output)));
  }
  // A non-empty folder already at the target makes this fail; it is not overwritten.
  fs::rename(partial, target, error);
  if (error) {
    (void)remove_tree(partial);
    return fail(system_text(error));
  }
  return target;
}

void move_and_switch(const Host& host, const fs::path& bundle,
                     const std::vector<fs::path>& candidates) {
  auto moved = move_into_applications(host, bundle, candidates);
  if (!moved) return tell_failed(host, error_text(moved));
  switch_to(host, moved.value());
}

}  // namespace

// Works upwards from the executable: /a/X.app/Contents/MacOS/x gives /a/X.app. The names are
// compared before the disk is asked, and a folder that cannot be examined counts as absent.
std::optional<fs::path> bundle_of(const fs::path& executable) {
  const fs::path macos = executable.parent_path();
  const fs::path contents = macos.parent_path();
  const fs::path bundle = contents.parent_path();
  if (macos.filename() != kMacOSFolder || contents.filename() != kContentsFolder) return {};
  if (bundle.extension() != kBundleExtension) return {};
  if (!is_folder(macos) || !is_folder(contents) || !is_folder(bundle)) return {};
  return bundle;
}

std::optional<fs::path> System::executable() const {
  auto path = platform::own_executable();
  if (!path) return std::nullopt;
  return path.value();
}

bool System::on_read_only_volume(const fs::path& path) const {
  return platform::on_read_only_volume(path);
}

std::optional<fs::path> System::home() const {
  // Only an absolute HOME is used; an unset, empty or relative one falls through to the account's
  // home.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  return platform::account_home();
}

std::vector<fs::path> System::applications_folders(const fs::path& home) const {
  return {"/Applications", home / "Applications"};
}

std::vector<std::string> System::copy_command(const fs::path& from, const fs::path& to) const {
  // The "--" ends the options, so a path can't be read as one.
  return {"/bin/cp", "-a", "--", from.native(), to.native()};
}

long System::process_id() const {
  return static_cast<long>(platform::process_id());
}

void offer_move(const Host& host) {
  const auto executable = host.system.executable();
  if (!executable) return;
  const auto bundle = bundle_of(*executable);
  if (!bundle || !host.system.on_read_only_volume(*bundle)) return;
  const auto home = host.system.home();
  const fs::path name = bundle->filename();
  if (!home || name.empty()) return;
  const std::vector<fs::path> candidates = host.system.applications_folders(*home);
  // Every folder is searched before a move is offered, so a copy in the second one also prevents a
  // move into the first.
  for (const fs::path& folder : candidates) {
    const fs::path copy = folder / name;
    if (entry_exists(copy)) {
      // The callback can run after this function has returned, so it keeps its own Host and path.
      // Host holds references, so the dialogs, application and system objects must outlive the
      // dialog.
      host.dialogs.ask({std::string(kAlreadyThereTitle), std::string(kAlreadyThereMessage),
                        std::string(kOpenIt), std::string(kNotNow)},
                       [host, copy] { switch_to(host, copy); });
      return;
    }
  }
  host.dialogs.ask(
      {std::string(kMoveOfferTitle), std::string(kMoveOfferMessage),
       std::string(kMoveToApplications), std::string(kNotNow)},
      [host, bundle = *bundle, candidates] { move_and_switch(host, bundle, candidates); });
}

Result<fs::path> move_into_applications(const Host& host, const fs::path& bundle,
                                        const std::vector<fs::path>& candidates) {
  const std::string name = bundle.filename().native();
  // A path that ends in "/" has an empty file name, and joining that to a folder would make the
  // folder itself the target.
  if (name.empty()) return fail(path_text(bundle) + std::string(kNoNameText));
  std::string latest_failure;
  for (const fs::path& folder : candidates) {
    auto copied = copy_into(host, bundle, folder, name);
    if (copied) return copied;
    // Each failure replaces the one before, so the text returned concerns the last folder tried.
    latest_failure = error_text(copied);
  }
  return fail(latest_failure);
}

void switch_to(const Host& host, const fs::path& bundle) {
  // On Linux the bundle's own executable stands in for the system's "open" of the bundle.
  const auto executable = host.system.executable();
  if (!executable) return tell_failed(host, system_text(ENOENT));
  const fs::path opened = bundle / kContentsFolder / kMacOSFolder / executable->filename();
  // After the script, "sh" becomes $0, the process id $1 and the path $2. Passing the path as an
  // argument spares it any shell quoting.
  auto started = start_detached({"/bin/sh", "-c", std::string(kSwitchScript), "sh",
                                 std::to_string(host.system.process_id()), opened.native()});
  if (!started) return tell_failed(host, error_text(started));
  // Comes last so that a script that could not start leaves the application running with the
  // warning shown.
  host.application.exit(0);
}

void tell_failed(const Host& host, std::string_view text) {
  host.dialogs.warn(std::string(kFailureTitle),
                    std::string(kFailureSentence) + "\n\n" + std::string(text));
}

}  // namespace pellory::mac_bundle
