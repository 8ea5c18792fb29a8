#include "lib/app_local.hpp"

#include <algorithm>

#include "lib/bounded_read.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory {

namespace {

bool is_bare_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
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

}  // namespace pellory
