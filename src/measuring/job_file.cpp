/*
 * Opens one file of the data folder for measuring and returns its descriptor with its size. The
 * joined path must pass the inside check before the open, and the type and size are then taken
 * from the open descriptor, not from the path, so they describe the very file that is handed on.
 */
#include "measuring/job_file.hpp"

#include "data_folder/show.hpp"
#include "lib/bounded_read.hpp"
#include "lib/path_rules.hpp"
#include "shell/plugins/confined_file.hpp"

namespace pellory::measuring {

namespace fs = std::filesystem;

std::string job_file_too_large_text() {
  return "The file is larger than the " + std::to_string(kMaxJobFileBytes / (1024 * 1024)) +
         " MB Pellory measures";
}

Result<JobFile> open_job_file(const data_folder::DataFolder& folder, std::string_view relative,
                              std::uint64_t max_bytes) {
  auto root = folder.root();
  if (!root) return root.error();
  const fs::path path = root.value() / fs::path(std::string(relative));
  // `kOutside` makes the folder itself count as outside, so a path that leads back to the root is
  // refused.
  if (!path_rules::is_inside(path, root.value(), path_rules::FolderItself::kOutside)) {
    return fail(std::string(data_folder::kNotInDataFolderText) + std::string(relative));
  }
  auto opened = shell::plugins::open_in_root(path_rules::resolve_links(root.value()),
                                             path_rules::resolve_links(path),
                                             shell::plugins::OpenAs::kFile, relative);
  if (!opened) return opened.error();
  auto size = take_regular_file(opened.value().get(), shell::plugins::os_error_text);
  if (!size) return size.error();
  if (size.value() > max_bytes) return fail(job_file_too_large_text());
  // Ownership of the descriptor moves to the caller; on the earlier returns `opened` closes it.
  return JobFile{std::move(opened).value(), static_cast<std::uint64_t>(size.value())};
}

}  // namespace pellory::measuring
