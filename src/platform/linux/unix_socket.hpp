#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.hpp"

namespace pellory::platform {

// The user id of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_uid(int fd);

// True when the peer of `fd` runs as this process's effective user.
bool peer_is_same_user(int fd);

// A listening Unix stream socket at `path` with mode 0600. An old socket file there (left by a
// process that ended) is replaced; any other kind of file is refused.
Result<int> listen_unix(const std::filesystem::path& path);

// Bounds a connection's blocking: connecting never waits on a listener whose queue is full (the
// attempt fails at once and the caller may try again), and a write that the peer does not take
// within this time fails.
inline constexpr std::chrono::milliseconds kSocketSendTimeout{2000};

// A connected Unix stream socket, refused when the listener is another user. Never blocks on a
// busy listener; writes on it time out after kSocketSendTimeout.
Result<int> connect_unix(const std::filesystem::path& path);

// Writes all of `bytes` (without raising SIGPIPE); false on failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace pellory::platform
