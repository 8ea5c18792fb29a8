/*
 * Lets the user pick a new place for the data folder and judges the pick. choose_data_folder takes
 * a snapshot with start_choice, opens the picker, and hands finish_choice to the caller's runner
 * once the picker answers. finish_choice maps the picked folder to a target through target_for,
 * compares it with the snapshot's root and stores an accepted target in the shared state as the
 * pending choice. No data is moved here. The context is held by reference across these steps, so
 * it must outlive the callbacks.
 */
#include "data_folder/choose.hpp"

#include <cstddef>

#include "data_folder/paths.hpp"
#include "data_folder/record.hpp"
#include "data_folder/status.hpp"
#include "lib/bounded_read.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory::data_folder {

namespace {

bool named_like_default(const fs::path& folder) {
  const std::string name = folder.filename().native();
  if (name.size() != kDefaultFolderName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(kDefaultFolderName[i])) return false;
  }
  return true;
}

std::optional<fs::path> existing_parent(const fs::path& root) {
  const fs::path parent = root.parent_path();
  std::error_code error;
  if (parent.empty() || !fs::is_directory(parent, error)) return std::nullopt;
  return parent;
}

// A manifest lists canvases and settings; one far larger than that is answered as unreadable
// rather than carried whole to the page.
constexpr std::size_t kManifestMaxBytes = 16 * 1024 * 1024;

std::optional<std::string> manifest_text(const fs::path& folder) {
  auto read = read_bounded_file(folder / std::string(kManifestName), kManifestMaxBytes);
  // A manifest that could not be read or is not UTF-8 gives nothing instead of an error. The UTF-8
  // test matters because nlohmann's default dump throws on invalid bytes.
  if (!read || !read.value() || !is_utf8(*read.value())) return std::nullopt;
  return std::move(*read.value());
}

Choice of_kind(Choice::Kind kind) {
  Choice choice;
  choice.kind = kind;
  return choice;
}

Choice refused(std::string reason) {
  Choice choice;
  choice.kind = Choice::Kind::refused;
  choice.reason = std::move(reason);
  return choice;
}

}  // namespace

nlohmann::ordered_json to_json(const Choice& choice) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  switch (choice.kind) {
    case Choice::Kind::cancelled:
      json["kind"] = "cancelled";
      break;
    case Choice::Kind::current:
      json["kind"] = "current";
      break;
    case Choice::Kind::refused:
      json["kind"] = "refused";
      json["reason"] = choice.reason;
      break;
    case Choice::Kind::chosen:
      json["kind"] = "chosen";
      json["path"] = choice.path;
      // Null stands both for a target without data and for data whose manifest gave no text.
      json["manifest"] = choice.manifest ? nlohmann::ordered_json(*choice.manifest) : nullptr;
      break;
  }
  return json;
}

Result<Target> target_for(const fs::path& picked) {
  // The picked folder is tried before the one beneath it: with /mnt/disk picked and no data in it,
  // the target becomes /mnt/disk/Pellory.
  if (holds_data(picked)) return Target{picked, true};
  if (named_like_default(picked) && is_empty_dir(picked)) return Target{picked, false};
  const fs::path candidate = picked / std::string(kDefaultFolderName);
  if (holds_data(candidate)) return Target{candidate, true};
  // A file, a link or a non-empty folder of that name all count as other things.
  if (entry_exists(candidate) && !is_empty_dir(candidate)) {
    return fail(path_text(candidate) + std::string(kContainsOtherFilesText));
  }
  return Target{candidate, false};
}

Result<ChoiceStart> start_choice(const Context& context) {
  auto root = context.state.root();
  if (!root) return failure(root);
  auto current = status(context);
  if (!current) return failure(current);
  return ChoiceStart{root.value(), !current.value().problem, existing_parent(root.value())};
}

Result<Choice> finish_choice(const Context& context, const ChoiceStart& start,
                             const FolderPicker::Picked& picked) {
  if (!picked) return failure(picked);
  if (!picked.value()) return Choice{};

  auto target = target_for(*picked.value());
  if (!target) return refused(error_text(target));
  // With a problem in the current folder both tests are skipped, so the same place can be chosen
  // again.
  if (start.current_ok) {
    if (path_rules::same_location(target.value().path, start.root))
      return of_kind(Choice::Kind::current);
    if (path_rules::is_inside(target.value().path, start.root,
                              path_rules::FolderItself::kOutside)) {
      return refused(std::string(kInsideCurrentText));
    }
  }
  Choice choice;
  choice.kind = Choice::Kind::chosen;
  choice.path = path_text(target.value().path);
  if (target.value().has_data) choice.manifest = manifest_text(target.value().path);
  // Reached only by an accepted target; a cancelled or refused pick leaves the pending choice as
  // it was.
  context.state.set_pending_choice(target.value().path);
  return choice;
}

void choose_data_folder(const Context& context, FolderPicker& picker, std::string_view window,
                        VerdictRunner verdict, ChoiceDone done) {
  auto start = start_choice(context);
  if (!start) return done(failure(start));
  // Copied first, because start is moved into the callback within the same call and arguments have
  // no fixed order of evaluation.
  const std::optional<fs::path> start_in = start.value().start_in;
  picker.pick_folder(window, kPickerTitle, start_in,
                     [&context, start = std::move(start.value()), verdict = std::move(verdict),
                      done = std::move(done)](FolderPicker::Picked picked) {
                       // The runner may call this step later, so the step owns its copies of
                       // start, picked and done.
                       verdict([&context, start, picked = std::move(picked), done] {
                         done(finish_choice(context, start, picked));
                       });
                     });
}

}  // namespace pellory::data_folder
