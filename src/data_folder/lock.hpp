#pragma once

// One writer per data folder. A process that uses a folder holds an exclusive lock on a small
// file inside it; the system releases the lock when the process ends, however it ends, so a
// crash never leaves a folder locked. The file also says who holds it, so that a second start
// can hand over to the running instance or name it. The file is made by the first write into the
// folder: a folder the application only looked at keeps no file of it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace pellory::data_folder {

namespace fs = std::filesystem;

// At the top of the data folder. The front end lists only the canvases inside, so the file
// never shows as a canvas; a move takes it along with everything else.
inline constexpr std::string_view kLockFileName = ".pellory.lock";

// What the lock file says of the process that holds it.
struct Holder {
  long pid = 0;        // 0 when the file does not say
  std::string socket;  // its single-instance socket, empty when unknown
};

// A data folder this process holds: the folder open (writes into it are opened beneath this
// descriptor, never by path) and its lock.
struct HeldFolder {
  fs::path root;
  UniqueFd folder;
  UniqueFd lock;
};

// The outcome of claiming a folder: held by this process, or by another one, or (a folder that
// has no lock file, claimed without making one) by neither.
struct Claim {
  std::shared_ptr<const HeldFolder> held;
  std::optional<Holder> taken_by;
};

// Whether a claim makes the lock file of a folder that has none.
enum class LockFile {
  // A write is about to go into the folder.
  kMake,
  // The folder is only being placed (at start, or switched to). A lock file there was made by a
  // write of an earlier run, and is taken; none is made, so that a folder the application does
  // not go on with (its settings can't be read and another is chosen, say) is left as it was. The
  // first write makes it.
  kTakeIfThere,
};

// Takes the lock of an existing folder without waiting (links on the folder's own path are
// followed, the lock file itself never) and writes `self` into the file. With
// `LockFile::kTakeIfThere` a folder without a lock file is held by nobody and the claim holds
// nothing. The error is the system's text, such as for a folder that does not exist.
Result<Claim> claim_folder(const fs::path& folder, const Holder& self,
                           LockFile file = LockFile::kMake);

// The same folder held through another path (after a rename of the folder, or when one folder
// is reached by two spellings): shares the lock of `held` instead of asking for it again, which
// would find it taken by ourselves.
std::optional<std::shared_ptr<const HeldFolder>> rebind(const HeldFolder& held,
                                                        const fs::path& folder);

// Who holds the folder's lock, when another process does; creates nothing.
std::optional<Holder> holder_of(const fs::path& folder);

// "<folder> is in use by another running Pellory (process N)."
std::string in_use_text(const fs::path& folder, const Holder& holder);

// This process as a holder: its process id and the given single-instance socket.
Holder this_process(std::string socket);

}  // namespace pellory::data_folder
