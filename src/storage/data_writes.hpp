#pragma once

// The commands that change the data folder. Each checks the calling window and the path
// rule before touching anything; callers order writes to one path with OrderedWrites.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "data_folder/state.hpp"
#include "lib/result.hpp"
#include "platform/linux/file_copy.hpp"

namespace pellory::storage {

inline constexpr std::string_view kBodyNotBytesText = "the file's bytes must be the request's body";
inline constexpr std::string_view kNoPathHeaderText = "the request names no path";

// The parts of a `write_data_bytes` call: the raw body (none when the call carried JSON) and the
// value of its header `path` (none when absent).
struct BytesRequest {
  std::optional<std::string_view> body;
  std::optional<std::string_view> path_header;
};

// Command `write_data_text`: replaces the file whole through a temporary file.
Result<void> write_data_text(const data_folder::DataFolder& state, std::string_view window,
                             std::string_view path, std::string_view text);

// Command `append_data_text`: adds the text at the end of the file, creating it and its folders
// when missing; earlier content is never rewritten.
Result<void> append_data_text(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, std::string_view text);

// Command `write_data_bytes`: replaces the file whole with the body.
Result<void> write_data_bytes(const data_folder::DataFolder& state, std::string_view window,
                              const BytesRequest& request);

// The parts of a `write_data_piece` call: its bytes and the values of its headers `path` (as
// in `write_data_bytes`), `offset` (where the piece begins, in decimal), `last` ("1" for the
// piece that ends the file, else "0") and `write` (the page's name for the one file that the
// piece is of, so that two files written to one path at once never mix their pieces).
struct PieceRequest {
  std::optional<std::string_view> body;
  std::optional<std::string_view> path_header;
  std::optional<std::string_view> offset_header;
  std::optional<std::string_view> last_header;
  std::optional<std::string_view> write_header;
};

inline constexpr std::string_view kPieceHeadersText =
    "a piece names its offset as a whole number, whether it is the last as 1 or 0, and the write "
    "it is of";
inline constexpr std::string_view kPieceOutOfOrderText =
    "the pieces of the file did not come in order: ";
inline constexpr std::string_view kTooManyPieceWritesText =
    "too many files are being written in pieces at once; try again when one has ended: ";
// The longest name of a write: the page names each with a random identifier.
inline constexpr std::size_t kPieceWriteNameMaxBytes = 64;
// Unfinished files written in pieces, at once. A page writes its large files one after another,
// or a few at once; each holds two descriptors while it is written.
inline constexpr std::size_t kMaxUnfinishedPieceWrites = 32;
// An unfinished file whose next piece has not come for this long has been left by its page (it
// closed or was loaded again): when all places are taken, it gives way to a new one. A page
// sends a file's pieces one after another, each as soon as the last is written.
inline constexpr std::chrono::milliseconds kPieceWriteIdle{60'000};

// Command `write_data_piece`: a byte file too large for one call, written a piece at a time, so
// that no call holds the page, the bridge or a close for long. The first piece (offset 0) starts
// the file beside its path; each next one of the same write must begin where the last ended;
// the last one names it, replacing what is there, as `write_data_bytes` does. Until then the
// path is untouched, and a file whose pieces stop coming (its page closed) never takes the name:
// its temporary file is claimed while this process runs and goes when its place is needed or
// with the next start's clean-up. Callers order the pieces of one path with the other writes to
// it.
class PieceWrites {
 public:
  explicit PieceWrites(std::chrono::milliseconds idle = kPieceWriteIdle);
  ~PieceWrites();
  PieceWrites(const PieceWrites&) = delete;
  PieceWrites& operator=(const PieceWrites&) = delete;

  Result<void> write(const data_folder::DataFolder& state, std::string_view window,
                     const PieceRequest& request);

 private:
  struct Unfinished;
  // Takes out the unfinished file of the write, if any.
  std::unique_ptr<Unfinished> take(const std::string& path, std::string_view write);
  // Whether a new file may start: there is a place, or one left idle gives way.
  bool make_room();
  void keep(std::unique_ptr<Unfinished> file);

  std::chrono::milliseconds idle_;
  std::mutex mutex_;                                    // guards only `unfinished_`
  std::deque<std::unique_ptr<Unfinished>> unfinished_;  // least lately written first
};

// Command `remove_data_path`: removes a file, a link (not its target) or a folder with everything
// in it; a missing entry is success.
Result<void> remove_data_path(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path);

inline constexpr std::string_view kNotPlainFileText =
    "only a file or an empty folder is removed this way, so this was left in place: ";
inline constexpr std::string_view kFolderNotEmptyText =
    "the folder holds something, so it was left in place: ";
inline constexpr std::string_view kFolderKeptText =
    "only a file was to be removed, so this folder was left in place: ";

// Whether `remove_data_file` may remove an empty folder, or only a plain file.
enum class RemovesFolders : bool { kNo, kEmpty };

// Command `remove_data_file`: removes a plain file, or (when `folders` allows) a folder only when
// it is empty, so that nothing the caller did not mean to remove can go with it; a missing entry
// is success. A link, a pipe, a device, a folder that holds anything, and any folder when only a
// file was meant, is left in place and refused.
Result<void> remove_data_file(const data_folder::DataFolder& state, std::string_view window,
                              std::string_view path, RemovesFolders folders = RemovesFolders::kNo);

inline constexpr std::string_view kPathTakenText = "the path to move to is taken: ";
inline constexpr std::string_view kNotFileMovedText =
    "only a file was to be moved, so this was left in place: ";
inline constexpr std::string_view kNotFolderMovedText =
    "only a folder was to be moved, so this was left in place: ";

// What `move_data_path` may move: any entry, or only a plain file or only a folder, so that a
// path the page means as one of a card's files never takes a folder (with whatever the user
// keeps in it) along, nor a link, a pipe or a device.
enum class MovesEntry { kAny, kFile, kFolder };

// Command `move_data_path`: moves the entry at `from` (a file, a folder with what it holds, or a
// link itself) to `path`, which must be free, creating its folders; never replaces anything. It
// reads nothing, so an entry of any size or kind (a pipe, say) moves at once. An entry of another
// kind than `moves` allows is left in place and refused.
Result<void> move_data_path(const data_folder::DataFolder& state, std::string_view window,
                            std::string_view from, std::string_view path,
                            MovesEntry moves = MovesEntry::kAny);

inline constexpr std::string_view kSourceUnreadableText = "The file could not be read: ";
inline constexpr std::string_view kCopyFailedText = "The file could not be copied: ";
inline constexpr std::string_view kImportCutShortText =
    "The copy was cut short because Pellory was closing";
inline constexpr std::string_view kNotAFileText = "Only files can be added, and this is not one";
inline constexpr std::string_view kShortenedText = "The file was shortened while it was copied";
inline constexpr std::string_view kReplacedText =
    "The file was replaced by another after it was dropped or chosen, so it was not copied";

// The user's file as the host saw it when it was offered: its path, links resolved then, and
// which file it was.
struct OfferedSource {
  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Command `import_offered_file`: a copy of the user's file `source` (the host's own record of a
// drop or a choice, never a path a page names) as the file at the data-folder `path`, which
// must be free: copied in pieces beside it and named only once whole, so that no part of a copy
// is ever the file. The path is opened without following a link, and a file other than the one
// offered (a link or another file put in its place since) is refused. Failures are sentences
// for the page to show.
Result<void> import_file(const data_folder::DataFolder& state, std::string_view window,
                         const OfferedSource& source, std::string_view path,
                         const platform::CopyWatch& watch);

// Command `copy_data_file`: a copy of the data-folder file `from` (opened beneath the data
// folder, its own name never a link) as the file at the data-folder `path`, which must be free,
// made as `import_file` makes its copy. Failures are sentences for the page to show.
Result<void> copy_data_file(const data_folder::DataFolder& state, std::string_view window,
                            std::string_view from, std::string_view path,
                            const platform::CopyWatch& watch);

// The path named by a `write_data_bytes` header: visible ASCII or tabs, percent-decoded ("%"
// with two hexadecimal digits is that byte; any other "%" stays), and valid UTF-8.
Result<std::string> path_from_header(const std::optional<std::string_view>& header);

}  // namespace pellory::storage
