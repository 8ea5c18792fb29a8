/*
 * Wraps the Linux calls on files, folders, pipes and sockets so that failures come back as values:
 * a call that only acts answers 0 or the error number, a SystemResult holds its value or that
 * number. Descriptors opened here close on exec and come back owned by a UniqueFd. Our own
 * OpenFlags pass through `system_open_flags`, and what the `stat` calls tell passes through
 * `facts_of`. The `write_fully` pair loops until all is written, while the `read_some` pair
 * answers what one read gave.
 */
#include "platform/linux/file_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace pellory::platform {

namespace {

// Permission bits, the set-id and sticky bits among them.
constexpr mode_t kPermissionBits = 07777;

FileFacts facts_of(const struct stat& info) {
  FileFacts facts;
  facts.kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
               : S_ISDIR(info.st_mode) ? FileKind::kFolder
               : S_ISLNK(info.st_mode) ? FileKind::kLink
                                       : FileKind::kOther;
  facts.size = static_cast<std::uintmax_t>(info.st_size);
  facts.permissions = info.st_mode & kPermissionBits;
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.inode = static_cast<std::uint64_t>(info.st_ino);
  // Whole milliseconds, the rest dropped: 5 s and 1,999,999 ns give 5001.
  facts.modified_ms =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  facts.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  facts.changed_ns =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  return facts;
}

bool has(OpenFlags flags, OpenFlags option) {
  return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(option)) != 0;
}

// The access mode is one value, not a set of bits (O_WRONLY is 1, O_RDWR is 2), so one is chosen.
// The order decides when several are asked for: path-only first, then read-write, then write; none
// of them means reading.
int access_flags(OpenFlags flags) {
  if (has(flags, OpenFlags::kPathOnly)) return O_PATH;
  if (has(flags, OpenFlags::kReadWrite)) return O_RDWR;
  if (has(flags, OpenFlags::kWrite)) return O_WRONLY;
  return O_RDONLY;
}

struct FolderStreamCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

int system_open_flags(OpenFlags flags) {
  int system = access_flags(flags);
  if (has(flags, OpenFlags::kCreate)) system |= O_CREAT;
  if (has(flags, OpenFlags::kTruncate)) system |= O_TRUNC;
  if (has(flags, OpenFlags::kNoFollow)) system |= O_NOFOLLOW;
  if (has(flags, OpenFlags::kNonBlocking)) system |= O_NONBLOCK;
  if (has(flags, OpenFlags::kFolder)) system |= O_DIRECTORY;
  return system;
}

SystemResult<FileFacts> file_facts(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_failure<FileFacts>(errno);
  return {facts_of(info)};
}

SystemResult<FileFacts> path_facts(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_failure<FileFacts>(errno);
  return {facts_of(info)};
}

SystemResult<FileFacts> entry_facts(int folder, const std::string& name, bool follow_link) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return system_failure<FileFacts>(errno);
  }
  return {facts_of(info)};
}

SystemResult<std::vector<std::string>> folder_names(int folder) {
  // The stream takes a descriptor of its own, so the caller's stays open and where it was.
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return system_failure<std::vector<std::string>>(errno);
  // The copy shares its reading position with `folder`, so the stream is rewound before use;
  // otherwise a second listing could start where the first ended.
  std::unique_ptr<DIR, FolderStreamCloser> stream(::fdopendir(listing));
  if (!stream) {
    // `fdopendir` takes the descriptor over only on success, so here it is closed by hand, with
    // errno saved first.
    const int error = errno;
    ::close(listing);
    return system_failure<std::vector<std::string>>(error);
  }
  ::rewinddir(stream.get());
  std::vector<std::string> names;
  while (true) {
    // `readdir` answers null at the end and on failure alike; only errno, cleared before each
    // call, tells them apart. After a failure the names read so far are dropped.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return system_failure<std::vector<std::string>>(errno);
  return {std::move(names)};
}

SystemResult<UniqueFd> open_at(int folder, const std::string& name, int flags,
                               unsigned permissions) {
  const int fd =
      ::openat(folder, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(fd)};
}

SystemResult<UniqueFd> open_at(int folder, const std::string& name, OpenFlags flags,
                               unsigned permissions) {
  return open_at(folder, name, system_open_flags(flags), permissions);
}

SystemResult<UniqueFd> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(copy)};
}

int make_folder_at(int folder, const std::string& name, unsigned permissions) {
  return ::mkdirat(folder, name.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int set_permissions_at(int folder, const std::string& name, unsigned permissions) {
  return ::fchmodat(folder, name.c_str(), static_cast<mode_t>(permissions), 0) == 0 ? 0 : errno;
}

// O_EXCL makes a taken name fail with EEXIST, even when it is a dangling link, so no existing file
// is opened or changed.
SystemResult<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(fd)};
}

int set_permissions(int fd, unsigned permissions) {
  return ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the other
// 6. After a failure, the bytes already taken stay written.
int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full non-blocking pipe or socket is waited for without a time limit; the next write
      // reports whatever `poll` met.
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;  // nothing taken and no error: it would never end
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int sync_file(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

int truncate_file(int fd) {
  return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

// Leaves the descriptor's position alone and counts its own offset: 10 bytes at 100, of which 4
// are taken, go on as 6 at 104. Unlike `write_fully`, it answers EAGAIN instead of waiting.
int write_fully_at(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;  // nothing taken and no error: it would never end
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    offset += static_cast<std::uint64_t>(wrote);
  }
  return 0;
}

// False means that a lock held elsewhere is in the way, which is no error. The lock belongs to the
// open file, so copies made by `duplicate` share it, and closing one of them does not release it.
SystemResult<bool> try_lock(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return {true};
  if (errno == EWOULDBLOCK) return {false};
  return system_failure<bool>(errno);
}

int sync_data(int fd) {
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int rename_at(int folder, const std::string& from, const std::string& to) {
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

int rename_new_at(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) return errno;
  // A file system that cannot refuse to replace (some network ones): the name is looked at
  // first, and a name taken in the moment between is replaced as a plain rename would.
  struct stat info {};
  // The entry itself is looked at, so a dangling link counts as a taken name too.
  if (::fstatat(to_folder, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0 ? 0 : errno;
}

int remove_at(int folder, const std::string& name, bool is_folder) {
  return ::unlinkat(folder, name.c_str(), is_folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

// Releasing first keeps the UniqueFd from closing the number a second time. Linux frees the number
// even when `close` fails, so a failure must not be retried.
int close_checked(UniqueFd& fd) {
  return ::close(fd.release()) == 0 ? 0 : errno;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Clears one flag and keeps the others, such as O_APPEND. They belong to the open file, so copies
// of the descriptor change with it.
int set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

SystemResult<FileFacts> link_facts(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return system_failure<FileFacts>(errno);
  return {facts_of(info)};
}

// With no offset given, `sendfile` reads from where `in` stands and moves that position on, so a
// partial send resumes in place. 0 is taken as the end of `in`, so `chunk` must be above zero.
int send_rest(int in, int out, std::size_t chunk) {
  for (;;) {
    const ssize_t sent = ::sendfile(out, in, nullptr, chunk);
    if (sent == 0) return 0;
    if (sent < 0 && errno != EINTR) return errno;
  }
}

int remove_empty_folder(const std::filesystem::path& path) {
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

SystemResult<UniqueFd> open_path(const std::filesystem::path& path, int flags,
                                 unsigned permissions) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return system_failure<UniqueFd>(errno);
  return {UniqueFd(fd)};
}

SystemResult<UniqueFd> open_path(const std::filesystem::path& path, OpenFlags flags,
                                 unsigned permissions) {
  return open_path(path, system_open_flags(flags), permissions);
}

// May give fewer bytes than `size` before the end, so a caller that wants them all loops until it
// gets 0.
SystemResult<std::size_t> read_some(int fd, void* into, std::size_t size) {
  while (true) {
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

SystemResult<std::size_t> read_some_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
  while (true) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

SystemResult<PipeEnds> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return system_failure<PipeEnds>(errno);
  // `pipe2` puts the reading end first and the writing end second.
  return {PipeEnds{UniqueFd(ends[0]), UniqueFd(ends[1])}};
}

bool on_read_only_volume(const std::filesystem::path& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return false;
  return (volume.f_flag & ST_RDONLY) != 0;
}

std::optional<std::filesystem::path> account_home() {
  // The record lies in storage that the next lookup may overwrite, so the folder's path is copied
  // out at once.
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    return std::filesystem::path(user->pw_dir);
  }
  return std::nullopt;
}

// All or nothing: a short fill, or a random source not ready yet, which GRND_NONBLOCK will not
// wait for, gives false, and `into` must then not be used.
bool random_fill(void* into, std::size_t size) {
  return ::getrandom(into, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

namespace {

SystemResult<std::size_t> receive(int socket, void* into, std::size_t size, int flags) {
  while (true) {
    const ssize_t got = ::recv(socket, into, size, flags);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure<std::size_t>(errno);
    return {static_cast<std::size_t>(got)};
  }
}

}  // namespace

SystemResult<std::size_t> receive_some(int socket, void* into, std::size_t size) {
  return receive(socket, into, size, 0);
}

// MSG_DONTWAIT holds for this call alone and leaves the socket's own mode as it is; with nothing
// waiting, the answer is the error EAGAIN, not 0 bytes.
SystemResult<std::size_t> receive_waiting(int socket, void* into, std::size_t size) {
  return receive(socket, into, size, MSG_DONTWAIT);
}

// Waits without a time limit until at least one descriptor is ready; the answers keep the order of
// `fds`.
std::optional<std::vector<bool>> wait_readable(std::span<const int> fds) {
  std::vector<pollfd> waits;
  for (const int fd : fds)
    waits.push_back(pollfd{fd, POLLIN, 0});
  if (::poll(waits.data(), waits.size(), -1) < 0) return std::nullopt;
  // `poll` reports hang-ups and errors unasked, and these count as ready too, so that the caller's
  // next read meets them.
  std::vector<bool> ready;
  for (const pollfd& wait : waits)
    ready.push_back(wait.revents != 0);
  return ready;
}

}  // namespace pellory::platform
