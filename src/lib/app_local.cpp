#include "lib/app_local.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/file_write.hpp"

namespace pellory {

namespace {

// Reads are done in pieces of this size; app-local files are a few kilobytes.
constexpr size_t kReadChunk = 64 * 1024;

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(system_text(errno));
  }
  std::string text;
  char chunk[kReadChunk];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_text(error));
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  if (!is_utf8(text)) return fail("the file is not UTF-8 text");
  return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<std::filesystem::path> app_local_file(const StandardFolders& folders,
                                             std::string_view name) {
  if (!is_bare_name(name)) return fail(std::string(kNotFileNameText) + std::string(name));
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
