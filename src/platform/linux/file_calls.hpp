#pragma once

// The system's file calls the rest of the host needs, each in one small function: the caller
// gets the result or the system's error number (errno), which it puts in its own words, so that
// every text a page or a log sees stays the caller's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/unique_fd.hpp"

namespace pellory::platform {

// A value, or the system's error number when `error` is not 0.
template <typename T>
struct SystemResult {
  T value{};
  int error = 0;
  explicit operator bool() const { return error == 0; }
};

// The error number of the call that just failed, as a result.
template <typename T>
SystemResult<T> system_failure(int error_number) {
  SystemResult<T> result;
  result.error = error_number;
  return result;
}

// kLink only where links are not followed.
enum class FileKind { kRegular, kFolder, kLink, kOther };

struct FileFacts {
  FileKind kind = FileKind::kOther;
  std::uintmax_t size = 0;
  unsigned permissions = 0;      // the permission bits (0777 and the set-id and sticky bits)
  std::int64_t modified_ms = 0;  // the last change of the content, in ms since 1970
  // The last changes of the content and of the entry itself (its content, name, links or
  // permissions), in ns since 1970, as precise as the file system keeps them.
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t device = 0;  // with `inode`, which file this is
  std::uint64_t inode = 0;
};

// True when both facts describe the same file.
inline bool same_file(const FileFacts& a, const FileFacts& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What the open file is, and its size.
SystemResult<FileFacts> file_facts(int fd);

// The same for the file at `path`, its links followed.
SystemResult<FileFacts> path_facts(const std::filesystem::path& path);

// The same for the entry `path` itself: a final link is described, not followed.
SystemResult<FileFacts> link_facts(const std::filesystem::path& path);

// How a file is opened, in names of our own so that callers need no system header: one way of
// access (reading unless another is named) joined by `|` with any of the options. `open_path`
// and `open_at` turn them into the system's `open` flags.
enum class OpenFlags : std::uint32_t {
  kRead = 0,
  kWrite = 1U << 0,
  kReadWrite = 1U << 1,
  // Neither reading nor writing: a folder to open beneath, or a test that an entry exists.
  kPathOnly = 1U << 2,
  kCreate = 1U << 3,
  kTruncate = 1U << 4,
  // A final link is refused, not followed.
  kNoFollow = 1U << 5,
  // A named pipe or a device does not make the open (or a later read) wait.
  kNonBlocking = 1U << 6,
  // Anything but a folder is refused.
  kFolder = 1U << 7,
};

constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
  return static_cast<OpenFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

// The system's `open` flags for `flags`, without close-on-exec (each open adds it).
int system_open_flags(OpenFlags flags);

// Sets the open file back to blocking reads (it was opened without waiting); 0 or the error.
int set_blocking(int fd);

// Opens `path` with the `open` flags (close-on-exec always) and, when creating, the permission
// bits `permissions`; links followed unless the flags say.
SystemResult<UniqueFd> open_path(const std::filesystem::path& path, int flags,
                                 unsigned permissions = 0);
SystemResult<UniqueFd> open_path(const std::filesystem::path& path, OpenFlags flags,
                                 unsigned permissions = 0);

// Copies the rest of `in` to `out` inside the kernel, `chunk` bytes a step; 0 or the error. A
// short step is only a step: the next one tells why the copy cannot go on (no space left, the
// file size limit).
int send_rest(int in, int out, std::size_t chunk);

// Removes the folder `path` when it is empty; 0 or the error.
int remove_empty_folder(const std::filesystem::path& path);

// The same for the entry `name` of the open folder `folder`; a final link is followed only
// when `follow_link` is set.
SystemResult<FileFacts> entry_facts(int folder, const std::string& name, bool follow_link);

// The names in the open folder `folder`, without "." and ".."; the descriptor stays the
// caller's and its position is not used.
SystemResult<std::vector<std::string>> folder_names(int folder);

// Opens the entry `name` of the open folder `folder` with the `openat` flags (close-on-exec
// always) and, when creating, the permission bits `permissions`.
SystemResult<UniqueFd> open_at(int folder, const std::string& name, int flags,
                               unsigned permissions = 0);
SystemResult<UniqueFd> open_at(int folder, const std::string& name, OpenFlags flags,
                               unsigned permissions = 0);

// A second descriptor of the open file, close-on-exec.
SystemResult<UniqueFd> duplicate(int fd);

// Makes the folder `name` in the open folder `folder`; 0 or the error (EEXIST when taken).
int make_folder_at(int folder, const std::string& name, unsigned permissions);

// Sets the permission bits of the entry `name` of the open folder `folder`; 0 or the error.
int set_permissions_at(int folder, const std::string& name, unsigned permissions);

// Creates the file `path` for writing with the permission bits `permissions` (the creation
// mask applied); fails when any entry, a link too, has that name.
SystemResult<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions);

// Sets the permission bits of the open file, whatever the creation mask left; 0 or the error.
int set_permissions(int fd, unsigned permissions);

// Writes all of `bytes`, waiting while a non-blocking descriptor is full; 0 or the error.
int write_fully(int fd, std::string_view bytes);

// Cuts the file to no bytes; 0 or the error.
int truncate_file(int fd);

// Writes all of `bytes` at `offset` without moving the position; 0 or the error.
int write_fully_at(int fd, std::string_view bytes, std::uint64_t offset);

// Takes the advisory lock of the open file without waiting, exclusive or shared: true when
// taken, false when another open file description holds it.
SystemResult<bool> try_lock(int fd, bool exclusive);

// Flushes the file's content and metadata to the disk; 0 or the error.
int sync_file(int fd);

// Flushes the file's content (and the metadata needed to read it back); 0 or the error.
int sync_data(int fd);

// Renames the entry `from` of the open folder `folder` to `to`, replacing `to`; 0 or the error.
int rename_at(int folder, const std::string& from, const std::string& to);

// Moves the entry `from` of the open folder `from_folder` (a link itself, never its target) to
// the name `to` in the open folder `to_folder`, which must not exist (EEXIST); 0 or the error.
int rename_new_at(int from_folder, const std::string& from, int to_folder, const std::string& to);

// Removes the entry `name` of the open folder `folder`: an empty folder when `is_folder` is
// set, else any other entry (a link itself); 0 or the error.
int remove_at(int folder, const std::string& name, bool is_folder);

// Closes the file and answers what the close reported (a late write error); 0 or the error.
int close_checked(UniqueFd& fd);

// Closes a descriptor owned by the caller.
void close_fd(int fd);

// Renames `from` to `to` in one step, replacing `to`; 0 or the error.
int rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the entry `path` (a link itself, never its target); 0 or the error.
int remove_file(const std::filesystem::path& path);

// Reads up to `size` bytes at the file's position (an interrupted call is repeated); 0 at the end.
SystemResult<std::size_t> read_some(int fd, void* into, std::size_t size);

// Reads up to `size` bytes at `offset` without moving the position; 0 at the end.
SystemResult<std::size_t> read_some_at(int fd, void* into, std::size_t size, std::uint64_t offset);

// A pipe: the end to read from, then the end to write to (both close-on-exec).
struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};
SystemResult<PipeEnds> make_pipe();

// True when the file system that holds `path` is mounted read-only; false when unknown.
bool on_read_only_volume(const std::filesystem::path& path);

// The home folder in this user's account record, when it names one.
std::optional<std::filesystem::path> account_home();

// Fills `into` with random bytes without waiting for the system's entropy; false when it had
// none to give yet.
bool random_fill(void* into, std::size_t size);

// This process's id.
std::uint64_t process_id();

// Receives up to `size` bytes from a socket; 0 when the peer has ended.
SystemResult<std::size_t> receive_some(int socket, void* into, std::size_t size);

// The same without waiting: EAGAIN when nothing has come.
SystemResult<std::size_t> receive_waiting(int socket, void* into, std::size_t size);

// Waits until one of `fds` can be read or has ended (a negative entry is not waited for), and
// answers which; nothing when the wait was interrupted or failed.
std::optional<std::vector<bool>> wait_readable(std::span<const int> fds);

}  // namespace pellory::platform
