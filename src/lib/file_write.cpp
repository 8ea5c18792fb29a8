#include "lib/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellory {

namespace fs = std::filesystem;

namespace {

// Permission bits of a new file before the file-creation mask, as for any user file.
constexpr mode_t kNewFileMode = 0666;

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Writes and syncs a fresh temporary file. An entry already at that name (a stale file left by
// a failed write, or a link put there) is removed first, so the file written is always our own.
Result<void> write_temporary(const fs::path& temporary, std::string_view bytes) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(system_text(errno));
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return fail(system_text(errno));
  Result<void> result = write_all(fd, bytes);
  // The data must be on disk before the rename publishes it, or a crash could leave an empty file.
  if (result && ::fsync(fd) != 0) result = fail(system_text(errno));
  if (::close(fd) != 0 && result) result = fail(system_text(errno));
  return result;
}

}  // namespace

std::string system_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

std::string system_text(const std::error_code& error) {
  return error.message();
}

Result<void> make_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return fail(system_text(error));
  return {};
}

Result<void> write_whole(const fs::path& path, std::string_view bytes) {
  if (auto made = make_parent_folders(path); !made) return made;
  fs::path temporary = path;
  temporary += kTemporarySuffix;
  if (auto written = write_temporary(temporary, bytes); !written) return written;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(system_text(errno));
  return {};
}

}  // namespace pellory

namespace pellory {

namespace {

// Length of the well-formed sequence starting at `at`, or 0 with `bad` set to the length of the
// malformed part (its longest start that could have begun a valid sequence, at least one byte).
size_t utf8_sequence(std::string_view bytes, size_t at, size_t& bad) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  bad = 1;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) {
      bad = i;
      return 0;
    }
    const unsigned char next = byte(at + i);
    const bool fits = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) {
      bad = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  return !first_invalid_utf8(bytes).has_value();
}

std::optional<size_t> first_invalid_utf8(std::string_view bytes) {
  size_t at = 0, bad = 0;
  while (at < bytes.size()) {
    const size_t length = utf8_sequence(bytes, at, bad);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0, bad = 0;
  while (at < bytes.size()) {
    const size_t length = utf8_sequence(bytes, at, bad);
    if (length == 0) {
      text += kReplacement;
      at += bad;
    } else {
      text.append(bytes.substr(at, length));
      at += length;
    }
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace pellory
