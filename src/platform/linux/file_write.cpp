#include "lib/file_write.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/linux/beneath.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory {

namespace fs = std::filesystem;

namespace {

// Permission bits of a new file before the file-creation mask, as for any user file.
constexpr mode_t kNewFileMode = 0666;
// Random letters in a temporary name: 64 bits of chance, so a clash is retried, not expected.
constexpr size_t kTemporaryRandomBytes = kTemporaryLetters / 2;
// A clash of random names happens only when something plants names on purpose; give up then.
constexpr int kTemporaryNameTries = 16;
// Folders nested deeper than this are not removed: far beyond any layout of ours, and it keeps
// the recursion (one descriptor per level) within bounds.
constexpr int kMaxRemoveDepth = 256;

// The temporary names this process's writes have put on disk and not yet renamed or removed:
// the clean-up of left-over temporary files passes them by.
class NamesInUse {
 public:
  void claim(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.insert(name);
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.erase(name);
  }
  bool holds(const std::string& name) {
    std::lock_guard lock(mutex_);
    return names_.contains(name);
  }

 private:
  std::mutex mutex_;  // guards only reads and changes of `names_`
  std::set<std::string> names_;
};

NamesInUse& names_in_use() {
  static NamesInUse* const names = new NamesInUse;  // never destroyed: writes may run at exit
  return *names;
}

// Lets go of a claimed temporary name however the write ends.
class ReleasesName {
 public:
  explicit ReleasesName(std::string name) : name_(std::move(name)) {}
  ~ReleasesName() { names_in_use().release(name_); }
  ReleasesName(const ReleasesName&) = delete;
  ReleasesName& operator=(const ReleasesName&) = delete;

 private:
  std::string name_;
};

// A system call's answer (0 or its error number) as a result.
Result<void> checked(int error) {
  if (error != 0) return fail(system_text(error));
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  return checked(platform::write_fully(fd, bytes));
}

Result<void> sync(int fd) {
  return checked(platform::sync_file(fd));
}

Result<void> close_checked(UniqueFd& fd) {
  return checked(platform::close_checked(fd));
}

// The bytes written and synced into a file of the folder under a fresh temporary name, which is
// answered, claimed as in use until the caller releases it. A file without a name is written
// first where the file system has them, so that a crash in the middle leaves nothing behind;
// else a named file created exclusively. Each name is claimed before it appears on disk.
Result<std::string> write_temporary(int folder, std::string_view bytes) {
  if (auto unnamed = platform::open_unnamed_file(folder, kNewFileMode)) {
    UniqueFd file = std::move(unnamed.value());
    if (auto written = write_all(file.get(), bytes); !written) return failure(written);
    if (auto synced = sync(file.get()); !synced) return failure(synced);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      std::string name = temporary_name();
      names_in_use().claim(name);
      auto linked = platform::link_unnamed_file(file.get(), folder, name);
      if (linked) return name;
      names_in_use().release(name);
      // No /proc, say: the named way below works everywhere.
      if (linked.error().message != system_text(EEXIST)) break;
    }
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::string name = temporary_name();
    names_in_use().claim(name);
    auto created =
        platform::open_at(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
    if (!created) {
      names_in_use().release(name);
      if (created.error == EEXIST) continue;
      return fail(system_text(created.error));
    }
    UniqueFd file = std::move(created.value);
    Result<void> result = write_all(file.get(), bytes);
    if (result) result = sync(file.get());
    if (result) result = close_checked(file);
    if (!result) {
      platform::remove_at(folder, name, false);  // our own file, named only for this write
      names_in_use().release(name);
      return failure(result);
    }
    return name;
  }
  return fail(system_text(EEXIST));
}

// The last byte of the open file, or nothing when it is empty.
Result<std::optional<char>> last_byte(int fd) {
  const auto facts = platform::file_facts(fd);
  if (!facts) return fail(system_text(facts.error));
  if (facts.value.kind != platform::FileKind::kRegular) {
    return fail(system_text(facts.value.kind == platform::FileKind::kFolder ? EISDIR : EINVAL));
  }
  if (facts.value.size == 0) return std::optional<char>();
  char byte = 0;
  const auto got = platform::read_some_at(fd, &byte, 1, facts.value.size - 1);
  if (!got) return fail(system_text(got.error));
  if (got.value == 0) return std::optional<char>();  // cut short meanwhile
  return std::optional<char>(byte);
}

// The file `name` of `folder` opened for appending and reading its end, and whether this call
// created it (then its folder must be synced too).
Result<std::pair<UniqueFd, bool>> open_for_append(int folder, const std::string& name) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = platform::open_at(folder, name, kFlags);
    if (opened) return std::pair{std::move(opened.value), false};
    if (opened.error != ENOENT) return fail(system_text(opened.error));
    auto created = platform::open_at(folder, name, kFlags | O_CREAT | O_EXCL, kNewFileMode);
    if (created) return std::pair{std::move(created.value), true};
    if (created.error != EEXIST) return fail(system_text(created.error));
  }
  return fail(system_text(EEXIST));
}

Result<void> remove_tree(int folder, const std::string& name, int depth);

Result<void> remove_folder_contents(int dir, int depth) {
  const auto names = platform::folder_names(dir);
  if (!names) return fail(system_text(names.error));
  for (const std::string& child : names.value) {
    if (auto removed = remove_tree(dir, child, depth + 1); !removed) return removed;
  }
  return {};
}

Result<void> remove_tree(int folder, const std::string& name, int depth) {
  const auto facts = platform::entry_facts(folder, name, false);
  if (!facts) {
    if (facts.error == ENOENT) return {};
    return fail(system_text(facts.error));
  }
  if (facts.value.kind != platform::FileKind::kFolder) {
    const int error = platform::remove_at(folder, name, false);
    if (error != 0 && error != ENOENT) return fail(system_text(error));
    return {};
  }
  if (depth > kMaxRemoveDepth) return fail(system_text(ELOOP));
  auto dir = platform::open_at(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return fail(system_text(dir.error));
  if (auto emptied = remove_folder_contents(dir.value.get(), depth); !emptied) return emptied;
  const int error = platform::remove_at(folder, name, true);
  if (error != 0 && error != ENOENT) return fail(system_text(error));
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
  static constexpr std::string_view kLetters = kTemporaryLetterSet;
  static std::atomic<std::uint64_t> counter{0};
  std::array<unsigned char, kTemporaryRandomBytes> random{};
  if (!platform::random_fill(random.data(), random.size())) {
    // No entropy yet: the process id and a counter still differ from every other writer's.
    const std::uint64_t fallback = (platform::process_id() << 32) ^ counter.fetch_add(1);
    std::memcpy(random.data(), &fallback, random.size());
  }
  std::string name(kTemporaryPrefix);
  for (const unsigned char byte : random) {
    name += kLetters[byte % kLetters.size()];
    name += kLetters[(byte / kLetters.size()) % kLetters.size()];
  }
  return name += kTemporarySuffix;
}

ClaimedTemporaryName::ClaimedTemporaryName() : name_(temporary_name()) {
  names_in_use().claim(name_);
}

ClaimedTemporaryName::~ClaimedTemporaryName() {
  if (!name_.empty()) names_in_use().release(name_);
}

ClaimedTemporaryName::ClaimedTemporaryName(ClaimedTemporaryName&& other) noexcept
    : name_(std::exchange(other.name_, {})) {}

ClaimedTemporaryName& ClaimedTemporaryName::operator=(ClaimedTemporaryName&& other) noexcept {
  if (this != &other) {
    if (!name_.empty()) names_in_use().release(name_);
    name_ = std::exchange(other.name_, {});
  }
  return *this;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view letters = name.substr(kTemporaryPrefix.size(), kTemporaryLetters);
  return letters.find_first_not_of(kTemporaryLetterSet) == std::string_view::npos;
}

namespace {

// Removes the left-over temporary files in the open folder `dir` and below it.
std::size_t remove_temporaries_in(int dir, int depth) {
  const auto names = platform::folder_names(dir);
  if (!names) return 0;
  std::size_t removed = 0;
  for (const std::string& name : names.value) {
    const auto facts = platform::entry_facts(dir, name, false);
    if (!facts) continue;
    if (facts.value.kind == platform::FileKind::kFolder) {
      if (depth >= kMaxRemoveDepth) continue;
      auto inner = platform::open_at(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (inner) removed += remove_temporaries_in(inner.value.get(), depth + 1);
      continue;
    }
    if (facts.value.kind != platform::FileKind::kRegular || !is_temporary_name(name) ||
        names_in_use().holds(name)) {
      continue;
    }
    if (platform::remove_at(dir, name, false) == 0) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_left_over_temporaries(const fs::path& folder) {
  auto opened = platform::open_path(folder, O_RDONLY | O_DIRECTORY);
  if (!opened) return 0;
  return remove_temporaries_in(opened.value.get(), 0);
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
  auto opened = platform::open_path(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
  if (!opened) return fail(system_text(opened.error));
  return std::move(opened.value);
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
  const ReleasesName once_renamed(temporary.value());
  const std::string target(name);
  if (const int error = platform::rename_at(folder, temporary.value(), target); error != 0) {
    platform::remove_at(folder, temporary.value(), false);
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
  if (auto synced = checked(platform::sync_data(file.get())); !synced) return synced;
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

// Past the run of ASCII bytes that starts at `at`, taken a word at a time: the bulk of most
// texts, among them the agent answers of hundreds of kilobytes that every hop checks.
size_t past_ascii(std::string_view bytes, size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  while (at + sizeof word <= bytes.size()) {
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
    at += sizeof word;
  }
  return at;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  return !first_invalid_utf8(bytes).has_value();
}

std::optional<size_t> first_invalid_utf8(std::string_view bytes) {
  size_t at = 0, bad = 0;
  while (at < bytes.size()) {
    at = past_ascii(bytes, at);
    if (at == bytes.size()) break;
    const size_t length = utf8_sequence(bytes, at, bad);
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

bool is_utf8_prefix(std::string_view bytes) {
  const auto broken = first_invalid_utf8(bytes);
  if (!broken) return true;
  size_t bad = 0;
  utf8_sequence(bytes, *broken, bad);
  // A sequence cut short runs into the end with every byte it had in place; a bad lead byte,
  // which also stops at one byte, never starts a sequence.
  const auto lead = static_cast<unsigned char>(bytes[*broken]);
  return lead >= 0xC2 && lead <= 0xF4 && *broken + bad == bytes.size();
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
