#pragma once

// Opening files beneath an open folder so that no link and no ".." can lead the open anywhere
// else, however the folder's contents change between a check and the open. The kernel does
// this in one call where it can (openat2); older kernels get the same rule one step at a time.

#include <sys/types.h>

#include <string_view>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"
#include "platform/linux/file_calls.hpp"

namespace pellory::platform {

// How `open_beneath` resolves: the kernel's one-call form, or one `openat` per component.
enum class BeneathWalk { kKernel, kSteps };

// Opens `relative` (names separated by "/", no ".." and no leading "/") beneath the folder
// `folder` with the `openat` flags and mode, following no link at any step, the last included.
// An empty `relative` opens the folder itself again. The error is the system's text.
Result<UniqueFd> open_beneath(int folder, std::string_view relative, int flags, mode_t mode = 0,
                              BeneathWalk walk = BeneathWalk::kKernel);

// As `open_beneath`, with the system's error number for callers that answer in their own words.
SystemResult<UniqueFd> open_beneath_numbered(int folder, std::string_view relative, int flags,
                                             mode_t mode = 0,
                                             BeneathWalk walk = BeneathWalk::kKernel);

// The same two with flags in our own names.
Result<UniqueFd> open_beneath(int folder, std::string_view relative, OpenFlags flags,
                              unsigned permissions = 0, BeneathWalk walk = BeneathWalk::kKernel);
SystemResult<UniqueFd> open_beneath_numbered(int folder, std::string_view relative, OpenFlags flags,
                                             unsigned permissions = 0,
                                             BeneathWalk walk = BeneathWalk::kKernel);

// True when the error text of an `open_beneath` means that a link or ".." was refused.
bool is_refused_link(const Error& error);

// The same, for the error number of `open_beneath_numbered`.
bool is_refused_link_number(int error_number);

// A new file without a name in `folder`, open for writing, or nothing when the file system
// cannot make one. A crash before it is linked leaves nothing behind.
Result<UniqueFd> open_unnamed_file(int folder, mode_t mode);

// Makes every later `open_unnamed_file` fail as on a file system without unnamed files (FAT,
// exFAT, some network file systems), or lifts that: how tests reach the writes' named way.
void refuse_unnamed_files(bool refuse);

// Gives the unnamed file `file` the name `name` in `folder`; fails when the name is taken.
Result<void> link_unnamed_file(int file, int folder, std::string_view name);

}  // namespace pellory::platform
