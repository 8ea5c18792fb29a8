#pragma once

// Opening a page's path for reading, confined to a read scope: the path is checked against the
// granted folders with its links resolved, then opened beneath the granted folder it lies in,
// following no link and no "..", so a link swapped in after the check still cannot lead outside.

#include <string>
#include <string_view>

#include "lib/bounded_read.hpp"
#include "lib/result.hpp"
#include "lib/unique_fd.hpp"
#include "shell/plugins/read_scope.hpp"

namespace pellory::shell::plugins {

// The system's text for an error number, in the form the front end recognises for a missing
// file: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

inline constexpr std::string_view kNotAFileText = kNotRegularFileText;

// kFile opens regular files only; kAny opens without reading rights (O_PATH), for existence tests
// and metadata.
enum class OpenAs { kFile, kFolder, kAny };

// Reads take regular files only: a FIFO, device or socket could block a reader for ever or
// never end. A file opened without blocking is set back to blocking once it is known to be
// regular.
Result<void> check_regular_file(int fd);

// Opens `resolved`, a page's path `text` once checked to lie in the granted folder `root`,
// read-only beneath `root`: a link or ".." on the way is refused as a forbidden path, whatever
// changed since the check.
Result<UniqueFd> open_in_root(const fs::path& root, const fs::path& resolved, OpenAs kind,
                              std::string_view text);

// Opens the page's path read-only when it lies inside the scope: links inside the path are
// resolved before the check, and the open beneath the granted folder follows none.
Result<UniqueFd> open_confined(const ReadScope& scope, std::string_view text, OpenAs kind);

}  // namespace pellory::shell::plugins
