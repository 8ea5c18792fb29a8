#pragma once

// Copying a file the user handed over into a folder, a piece at a time: the copy shows its
// progress, can be cut short between pieces, and only a whole copy ever takes its name.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "lib/file_write.hpp"
#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace pellory::platform {

// The most one step of a copy moves. Small enough that a cut-short copy stops within a
// fraction of a second on any disk, large enough that the steps cost nothing beside the bytes.
inline constexpr std::size_t kCopyPieceBytes = 8 * 1024 * 1024;

inline constexpr std::string_view kCopyCutShortText = "the copy was cut short";
inline constexpr std::string_view kNotAFileText = "only a file can be copied";
inline constexpr std::string_view kShortenedText = "the file was shortened while it was copied";

// How a copy reports itself and learns that it is to stop.
struct CopyWatch {
  // Called after each piece with the bytes copied so far and the file's size at the start.
  std::function<void(std::uint64_t copied, std::uint64_t total)> progress;
  // Set by another thread: the copy stops before its next piece and leaves nothing behind.
  const std::atomic<bool>* cut_short = nullptr;
};

// A new file of a folder written a piece at a time and named only once whole: it has no name
// while it is written where the file system can make such files (a crash then leaves nothing),
// else a temporary name claimed as in use, so that the clean-up of left-over temporary files
// passes it by, and removed again however the write ends. It holds its folder open.
class NewFile {
 public:
  // A new file in the open folder `folder`.
  static Result<NewFile> create(int folder);
  ~NewFile();
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int fd() const { return fd_.get(); }
  // Syncs the file and gives it `name` in its folder, replacing what is there only when
  // `replace` is set, then syncs the folder; the file is named once whole or not at all. When
  // the folder's sync fails, a new name is taken back, and a replacing file keeps its name.
  Result<void> name(std::string_view name, bool replace);

 private:
  NewFile(UniqueFd folder, UniqueFd fd, std::optional<ClaimedTemporaryName> temporary);
  void remove_temporary();

  UniqueFd folder_;
  UniqueFd fd_;
  std::optional<ClaimedTemporaryName> temporary_;  // none for a file without a name
};

// Copies the open regular file `source` from its start into a new file `name` of the open
// folder `folder`: written where no name points to it, synced, and only then given `name`,
// which must be free (a file already there is never replaced), and the folder synced. A failure
// or a copy cut short leaves no file behind. Answers the bytes copied; the error texts are the
// system's or the ones above.
Result<std::uint64_t> copy_file_into(int source, int folder, std::string_view name,
                                     const CopyWatch& watch);

}  // namespace pellory::platform
