#include "shell/plugins/fs_commands.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "lib/file_write.hpp"
#include "shell/args.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/confined_file.hpp"

namespace pellory::shell::plugins {

using nlohmann::json;

namespace {

Result<UniqueFd> open_argument(const ReadScope& scope, const Call& call, OpenAs kind) {
  auto path = string_arg(call, "path");
  if (!path) return path.error();
  return open_confined(scope, path.value(), kind);
}

std::int64_t milliseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

json entry_kind(const struct stat& info, bool is_link) {
  return {{"isFile", S_ISREG(info.st_mode) != 0},
          {"isDirectory", S_ISDIR(info.st_mode) != 0},
          {"isSymlink", is_link}};
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// One entry of a listing; a link is reported as a link, with the kind of what it points to.
json dir_entry(int dir_fd, const char* name) {
  struct stat own {};
  struct stat target {};
  const bool have_own = ::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
  const bool is_link = have_own && S_ISLNK(own.st_mode);
  const bool have_target = is_link ? ::fstatat(dir_fd, name, &target, 0) == 0 : have_own;
  json entry = have_target
                   ? entry_kind(is_link ? target : own, is_link)
                   : json{{"isFile", false}, {"isDirectory", false}, {"isSymlink", is_link}};
  entry["name"] = lossy_utf8(name);
  return entry;
}

// One answer of a batch read; what is read is taken from the batch's byte budget.
json read_text_in_batch(const ReadScope& scope, const json& path, std::uint64_t& budget) {
  if (!path.is_string() || path.get_ref<const std::string&>().size() > kPathArgMaxBytes) {
    return {{"error", std::string(kBatchPathText) + std::to_string(kPathArgMaxBytes) + " bytes"}};
  }
  auto fd = open_confined(scope, path.get_ref<const std::string&>(), OpenAs::kFile);
  if (!fd) return {{"error", fd.error().message}};
  auto bytes = read_all(fd.value().get(), budget);
  if (!bytes) return {{"error", bytes.error().message}};
  budget -= bytes.value().size();
  return {{"text", lossy_utf8(bytes.value())}};
}

// Opens an entry of an open folder that was confined. A plain entry of it lies inside the scope;
// a link may lead anywhere, so it is opened by its path and confined like any page path.
Result<UniqueFd> open_entry(const ReadScope& scope, int dir_fd, std::string_view folder,
                            const char* name) {
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0 && errno == ELOOP) {
    return open_confined(scope, std::string(folder) + "/" + name, OpenAs::kFile);
  }
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (auto regular = check_regular_file(fd.get()); !regular) return regular.error();
  return fd;
}

json read_entry(const ReadScope& scope, int dir_fd, std::string_view folder, const char* name,
                std::uint64_t& budget) {
  json answer{{"name", lossy_utf8(name)}};
  auto fd = open_entry(scope, dir_fd, folder, name);
  if (!fd) {
    answer["error"] = fd.error().message;
    return answer;
  }
  auto bytes = read_all(fd.value().get(), budget);
  if (!bytes) {
    answer["error"] = bytes.error().message;
    return answer;
  }
  budget -= bytes.value().size();
  answer["text"] = lossy_utf8(bytes.value());
  return answer;
}

}  // namespace

Result<std::string> read_all(int fd, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return fail(std::string(kTooLargeText) + std::to_string(info.st_size) + " bytes");
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) return bytes;
    // A file that grows while it is read is still held to the limit.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      return fail(std::string(kTooLargeText) + "more than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<json> fs_exists(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kAny);
  if (fd) return json(true);
  const std::string& text = fd.error().message;
  // Only absence is an answer; a refusal or another failure stays a failure.
  if (text == os_error_text(ENOENT) || text == os_error_text(ENOTDIR)) return json(false);
  return fd.error();
}

Result<json> fs_stat(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kAny);
  if (!fd) return fd.error();
  struct stat info {};
  if (::fstat(fd.value().get(), &info) != 0) return fail(os_error_text(errno));
  json answer = entry_kind(info, false);
  answer["size"] = static_cast<std::uint64_t>(info.st_size);
  answer["mtime"] = milliseconds(info.st_mtim);
  return answer;
}

Result<json> fs_read_file(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kFile);
  if (!fd) return fd.error();
  auto bytes = read_all(fd.value().get(), kMaxReadFileBytes);
  if (!bytes) return bytes.error();
  const auto& raw = bytes.value();
  return json(base64_encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}));
}

Result<json> fs_read_text_file(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kFile);
  if (!fd) return fd.error();
  auto bytes = read_all(fd.value().get(), kMaxReadFileBytes);
  if (!bytes) return bytes.error();
  return json(lossy_utf8(bytes.value()));
}

json read_text_files(const ReadScope& scope, const json& paths, std::uint64_t budget) {
  json answers = json::array();
  for (const json& path : paths)
    answers.push_back(read_text_in_batch(scope, path, budget));
  return answers;
}

Result<json> fs_read_text_files(const ReadScope& scope, const Call& call) {
  const json paths = any_arg(call, "paths");
  if (!paths.is_array()) return fail(ill_typed_argument_text(call.command, "paths", "an array"));
  if (paths.size() > kMaxBatchReadPaths) {
    return fail(std::string(kTooManyPathsText) + std::to_string(kMaxBatchReadPaths));
  }
  return read_text_files(scope, paths, kMaxBatchReadBytes);
}

Result<json> fs_read_dir(const ReadScope& scope, const Call& call) {
  auto fd = open_argument(scope, call, OpenAs::kFolder);
  if (!fd) return fd.error();
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.value().get()));
  if (!dir) return fail(os_error_text(errno));
  fd.value().release();  // the stream owns it now
  const int dir_fd = ::dirfd(dir.get());
  json entries = json::array();
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(dir_entry(dir_fd, entry->d_name));
    errno = 0;
  }
  if (errno != 0) return fail(os_error_text(errno));
  return entries;
}

Result<json> read_folder_texts(const ReadScope& scope, std::string_view folder,
                               std::string_view suffix, std::uint64_t budget) {
  auto fd = open_confined(scope, folder, OpenAs::kFolder);
  if (!fd) return fd.error();
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.value().get()));
  if (!dir) return fail(os_error_text(errno));
  fd.value().release();  // the stream owns it now
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name.ends_with(suffix)) names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return fail(os_error_text(errno));
  std::sort(names.begin(), names.end());
  const int dir_fd = ::dirfd(dir.get());
  json answers = json::array();
  for (const std::string& name : names)
    answers.push_back(read_entry(scope, dir_fd, folder, name.c_str(), budget));
  return answers;
}

Result<json> fs_read_folder_texts(const ReadScope& scope, const Call& call) {
  auto folder = string_arg(call, "path");
  if (!folder) return folder.error();
  auto suffix = string_arg(call, "suffix");
  if (!suffix) return suffix.error();
  return read_folder_texts(scope, folder.value(), suffix.value(), kMaxBatchReadBytes);
}

}  // namespace pellory::shell::plugins
