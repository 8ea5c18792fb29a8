/*
 * Turns a bare file name into a path in the application-data folder, and reads, replaces or
 * renames the file there. The page commands go through page_app_local_file, which adds a fixed
 * list of names to the check in app_local_file; a direct call to app_local_file checks only the
 * form of the name. When reading or setting aside, a file that doesn't exist gives an empty
 * optional, not a failure.
 */
#include "lib/app_local.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "lib/bounded_read.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory {

namespace {

bool is_bare_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The length 3 is given because the literal holds a NUL, at which a view built from the pointer
  // alone would stop.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Pages may only name the files the front end keeps; anything else is refused before any I/O.
Result<std::filesystem::path> page_app_local_file(const StandardFolders& folders,
                                                  std::string_view name) {
  auto path = app_local_file(folders, name);
  if (!path) return path;
  const bool known = std::find(kPageAppLocalFiles.begin(), kPageAppLocalFiles.end(), name) !=
                     kPageAppLocalFiles.end();
  if (!known) return fail(std::string(kNotAppLocalFileText) + std::string(name));
  return path;
}

// A missing file passes through as an empty optional. Bytes that were read must be UTF-8, since
// the text is answered inside a JSON string.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  auto read = read_bounded_file(path, kAppLocalFileMaxBytes);
  if (!read) return read;
  if (read.value() && !is_utf8(*read.value())) return fail("the file is not UTF-8 text");
  return read;
}

}  // namespace

Result<std::filesystem::path> app_local_file(const StandardFolders& folders,
                                             std::string_view name) {
  if (!is_bare_name(name))
    return fail(std::string(kNotFileNameText) + path_rules::with_nul_shown(name));
  auto folder = folders.app_local_data();
  if (!folder) return failure(folder);
  return folder.value() / std::string(name);
}

Result<std::optional<std::string>> read_app_local_file(const StandardFolders& folders,
                                                       std::string_view /*window*/,
                                                       std::string_view name) {
  auto path = page_app_local_file(folders, name);
  if (!path) return failure(path);
  return read_text_file(path.value());
}

Result<void> write_app_local_file(const StandardFolders& folders, std::string_view /*window*/,
                                  std::string_view name, std::string_view text) {
  auto path = page_app_local_file(folders, name);
  if (!path) return failure(path);
  return write_whole(path.value(), text);
}

Result<std::optional<std::string>> set_app_local_file_aside(const StandardFolders& folders,
                                                            std::string_view /*window*/,
                                                            std::string_view name) {
  auto path = page_app_local_file(folders, name);
  if (!path) return failure(path);
  std::error_code error;
  // Not followed: a link in the file's place is set aside as it is.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path.value(), error))) {
    // symlink_status can report a missing file through `error` as well, so that one code is let
    // through, while another, such as a denied search of the folder, fails.
    if (error && error != std::errc::no_such_file_or_directory) return fail(system_text(error));
    return std::optional<std::string>();
  }
  const std::string stem = std::string(name) + std::string(kSetAsideSuffix);
  for (int copy = 1; copy <= kMaxSetAsideCopies; ++copy) {
    // For "usage.json", copy 1 gives "usage.json.damaged" and copy 2 gives "usage.json.damaged 2";
    // the last name tried is that of copy 100.
    const std::string kept = copy == 1 ? stem : stem + " " + std::to_string(copy);
    const auto target = path.value().parent_path() / kept;
    // A taken name has to be skipped here, because rename would replace a file already at the
    // target.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) continue;
    if (error && error != std::errc::no_such_file_or_directory) return fail(system_text(error));
    // The one instance of the application is the only writer of its folder: the name just found
    // free stays free until the rename.
    std::filesystem::rename(path.value(), target, error);
    if (error) return fail(system_text(error));
    return std::optional<std::string>(target.native());
  }
  return fail(std::string(kTooManySetAsideText) + std::string(name));
}

}  // namespace pellory
