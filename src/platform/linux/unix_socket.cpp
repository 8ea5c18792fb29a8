#include "platform/linux/unix_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellory::platform {

namespace {

constexpr mode_t kSocketMode = 0600;
// Connections waiting to be accepted; a few suffice for local peers.
constexpr int kListenBacklog = 16;

std::string socket_error(std::string_view what, const std::filesystem::path& path, int code) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof address.sun_path) {
    return fail("socket path too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Removes a socket file left behind; refuses to touch anything that is not a socket.
Result<void> remove_stale_socket(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(socket_error("cannot inspect", path, errno));
  }
  if (!S_ISSOCK(info.st_mode)) return fail(path.string() + " exists and is not a socket");
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(socket_error("cannot remove", path, errno));
  }
  return {};
}

}  // namespace

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

bool peer_is_same_user(int fd) {
  const auto uid = peer_uid(fd);
  return uid && *uid == geteuid();
}

Result<int> listen_unix(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return address.error();
  if (auto removed = remove_stale_socket(path); !removed) return removed.error();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(socket_error("cannot create a socket for", path, errno));
  // The mode set before binding is the one the socket file is created with (less the umask),
  // so the file is never open to others, not even briefly.
  const bool bound =
      fchmod(fd, kSocketMode) == 0 &&
      bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) == 0 &&
      chmod(path.c_str(), kSocketMode) == 0 && listen(fd, kListenBacklog) == 0;
  if (!bound) {
    const int code = errno;
    close(fd);
    return fail(socket_error("cannot listen on", path, code));
  }
  return fd;
}

Result<int> connect_unix(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return address.error();
  // Non-blocking while connecting: a Unix listener whose queue is full makes a blocking
  // connect wait without limit, a non-blocking one fails with EAGAIN at once.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(socket_error("cannot create a socket for", path, errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) != 0) {
    const int code = errno;
    close(fd);
    return fail(socket_error("cannot connect to", path, code));
  }
  const timeval send_timeout{
      .tv_sec = static_cast<time_t>(kSocketSendTimeout.count() / 1000),
      .tv_usec = static_cast<suseconds_t>((kSocketSendTimeout.count() % 1000) * 1000)};
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) != 0) {
    const int code = errno;
    close(fd);
    return fail(socket_error("cannot set up the connection to", path, code));
  }
  if (!peer_is_same_user(fd)) {
    close(fd);
    return fail(path.string() + " is served by another user");
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace pellory::platform
