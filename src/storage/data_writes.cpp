#include "storage/data_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "lib/file_write.hpp"
#include "lib/percent_decode.hpp"
#include "storage/target.hpp"

namespace pellory::storage {

namespace fs = std::filesystem;

namespace {

// Permission bits of a new file before the file-creation mask, as for any user file.
constexpr mode_t kNewFileMode = 0666;

bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

Result<void> append_to(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return fail(system_text(errno));
  Result<void> result;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      result = fail(system_text(errno));
      break;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  if (::close(fd) != 0 && result) result = fail(system_text(errno));
  return result;
}

}  // namespace

Result<std::string> path_from_header(const std::optional<std::string_view>& header) {
  if (!header || !is_header_text(*header)) return fail(std::string(kNoPathHeaderText));
  std::string decoded = percent_decode_bytes(*header);
  if (auto bad = first_invalid_utf8(decoded)) {
    return fail("invalid UTF-8 sequence at byte " + std::to_string(*bad));
  }
  return decoded;
}

Result<void> write_data_text(const data_folder::DataFolder& state, std::string_view window,
                             std::string_view path, std::string_view text) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto file = target(state, path);
  if (!file) return failure(file);
  return write_whole(file.value(), text);
}

Result<void> append_data_text(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, std::string_view text) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto file = target(state, path);
  if (!file) return failure(file);
  if (auto made = make_parent_folders(file.value()); !made) return made;
  return append_to(file.value(), text);
}

Result<void> write_data_bytes(const data_folder::DataFolder& state, std::string_view window,
                              const BytesRequest& request) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  if (!request.body) return fail(std::string(kBodyNotBytesText));
  auto path = path_from_header(request.path_header);
  if (!path) return failure(path);
  auto file = target(state, path.value());
  if (!file) return failure(file);
  // Through a temporary file like text, so that a crash never leaves a cut-off picture.
  return write_whole(file.value(), *request.body);
}

Result<void> remove_data_path(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path) {
  if (auto allowed = ensure_may_write(window); !allowed) return allowed;
  auto entry = target(state, path);
  if (!entry) return failure(entry);
  struct stat info {};
  if (::lstat(entry.value().c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(system_text(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    std::error_code error;
    fs::remove_all(entry.value(), error);
    if (error) return fail(system_text(error));
    return {};
  }
  if (::unlink(entry.value().c_str()) != 0) return fail(system_text(errno));
  return {};
}

}  // namespace pellory::storage
