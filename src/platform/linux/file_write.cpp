#include "lib/file_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/linux/beneath.hpp"

namespace pellory {

namespace fs = std::filesystem;

namespace {

// Permission bits of a new file before the file-creation mask, as for any user file.
constexpr mode_t kNewFileMode = 0666;
// Random letters in a temporary name: 64 bits of chance, so a clash is retried, not expected.
constexpr size_t kTemporaryRandomBytes = 8;
// A clash of random names happens only when something plants names on purpose; give up then.
constexpr int kTemporaryNameTries = 16;
// Folders nested deeper than this are not removed: far beyond any layout of ours, and it keeps
// the recursion (one descriptor per level) within bounds.
constexpr int kMaxRemoveDepth = 256;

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

Result<void> sync(int fd) {
  if (::fsync(fd) != 0) return fail(system_text(errno));
  return {};
}

Result<void> close_checked(UniqueFd& fd) {
  if (::close(fd.release()) != 0) return fail(system_text(errno));
  return {};
}

// The bytes written and synced into a file of the folder under a fresh temporary name, which is
// answered. A file without a name is written first where the file system has them, so that a
// crash in the middle leaves nothing behind; else a named file created exclusively.
Result<std::string> write_temporary(int folder, std::string_view bytes) {
  if (auto unnamed = platform::open_unnamed_file(folder, kNewFileMode)) {
    UniqueFd file = std::move(unnamed.value());
    if (auto written = write_all(file.get(), bytes); !written) return failure(written);
    if (auto synced = sync(file.get()); !synced) return failure(synced);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      std::string name = temporary_name();
      auto linked = platform::link_unnamed_file(file.get(), folder, name);
      if (linked) return name;
      // No /proc, say: the named way below works everywhere.
      if (linked.error().message != system_text(EEXIST)) break;
    }
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::string name = temporary_name();
    const int fd = ::openat(folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(system_text(errno));
    UniqueFd file(fd);
    Result<void> result = write_all(file.get(), bytes);
    if (result) result = sync(file.get());
    if (result) result = close_checked(file);
    if (!result) {
      ::unlinkat(folder, name.c_str(), 0);  // our own file, named only for this write
      return failure(result);
    }
    return name;
  }
  return fail(system_text(EEXIST));
}

// The last byte of the open file, or nothing when it is empty.
Result<std::optional<char>> last_byte(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(system_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  if (info.st_size == 0) return std::optional<char>();
  char byte = 0;
  while (true) {
    const ssize_t got = ::pread(fd, &byte, 1, info.st_size - 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_text(errno));
    if (got == 0) return std::optional<char>();  // cut short meanwhile
    return std::optional<char>(byte);
  }
}

// The file `name` of `folder` opened for appending and reading its end, and whether this call
// created it (then its folder must be synced too).
Result<std::pair<UniqueFd, bool>> open_for_append(int folder, const std::string& name) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::openat(folder, name.c_str(), kFlags);
    if (fd >= 0) return std::pair{UniqueFd(fd), false};
    if (errno != ENOENT) return fail(system_text(errno));
    fd = ::openat(folder, name.c_str(), kFlags | O_CREAT | O_EXCL, kNewFileMode);
    if (fd >= 0) return std::pair{UniqueFd(fd), true};
    if (errno != EEXIST) return fail(system_text(errno));
  }
  return fail(system_text(EEXIST));
}

Result<void> remove_tree(int folder, const std::string& name, int depth);

Result<void> remove_folder_contents(int dir, int depth) {
  const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return fail(system_text(errno));
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return fail(system_text(errno));
  }
  Result<void> result;
  while (result) {
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (!entry) {
      if (errno != 0) result = fail(system_text(errno));
      break;
    }
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    result = remove_tree(dir, child, depth + 1);
  }
  ::closedir(entries);
  return result;
}

Result<void> remove_tree(int folder, const std::string& name, int depth) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(system_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
      return fail(system_text(errno));
    }
    return {};
  }
  if (depth > kMaxRemoveDepth) return fail(system_text(ELOOP));
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(system_text(errno));
  UniqueFd dir(fd);
  if (auto emptied = remove_folder_contents(dir.get(), depth); !emptied) return emptied;
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return fail(system_text(errno));
  }
  return {};
}

}  // namespace

std::string system_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

std::string system_text(const std::error_code& error) {
  return error.message();
}

std::string temporary_name() {
  static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::atomic<std::uint64_t> counter{0};
  std::array<unsigned char, kTemporaryRandomBytes> random{};
  if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(random.size())) {
    // No entropy yet: the process id and a counter still differ from every other writer's.
    const std::uint64_t fallback = (std::uint64_t(::getpid()) << 32) ^ counter.fetch_add(1);
    std::memcpy(random.data(), &fallback, random.size());
  }
  std::string name(kTemporaryPrefix);
  for (const unsigned char byte : random) {
    name += kLetters[byte % kLetters.size()];
    name += kLetters[(byte / kLetters.size()) % kLetters.size()];
  }
  return name += kTemporarySuffix;
}

Result<void> make_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return fail(system_text(error));
  return {};
}

Result<UniqueFd> open_folder(const fs::path& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(system_text(errno));
  return UniqueFd(fd);
}

Result<void> write_whole(const fs::path& path, std::string_view bytes) {
  if (auto made = make_parent_folders(path); !made) return made;
  auto folder = open_folder(path.parent_path());
  if (!folder) return failure(folder);
  return write_whole_in(folder.value().get(), path.filename().native(), bytes);
}

Result<void> write_whole_in(int folder, std::string_view name, std::string_view bytes) {
  auto temporary = write_temporary(folder, bytes);
  if (!temporary) return failure(temporary);
  const std::string target(name);
  if (::renameat(folder, temporary.value().c_str(), folder, target.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary.value().c_str(), 0);
    return fail(system_text(error));
  }
  // The rename lives in the folder: only once the folder is on disk has the write landed.
  return sync(folder);
}

Result<void> append_in(int folder, std::string_view name, std::string_view text) {
  auto opened = open_for_append(folder, std::string(name));
  if (!opened) return failure(opened);
  auto& [file, created] = opened.value();
  auto last = last_byte(file.get());
  if (!last) return failure(last);
  if (!text.empty() && last.value() && *last.value() != '\n') {
    if (auto ended = write_all(file.get(), "\n"); !ended) return ended;
  }
  if (auto written = write_all(file.get(), text); !written) return written;
  if (::fdatasync(file.get()) != 0) return fail(system_text(errno));
  if (auto closed = close_checked(file); !closed) return closed;
  if (created) return sync(folder);
  return {};
}

Result<void> remove_in(int folder, std::string_view name) {
  if (auto removed = remove_tree(folder, std::string(name), 0); !removed) return removed;
  return sync(folder);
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
