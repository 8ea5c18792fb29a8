/*
 * Decides which start of the program is the primary instance and lets a later start reach it. In
 * claim_instance the file lock is taken before the socket is bound, and whoever gets the lock
 * becomes primary. A start that finds the lock taken gets a claim with just the socket path, which
 * it can hand to send_reopen.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/unix_socket.hpp"

namespace pellory::platform {

namespace {

constexpr mode_t kLockFileMode = 0600;
// A primary takes the lock and binds its socket straight after; this covers that gap generously.
constexpr auto kConnectRetryFor = std::chrono::seconds(5);
constexpr auto kConnectRetryEvery = std::chrono::milliseconds(50);

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::try_acquire(const std::filesystem::path& path) {
  // The lock belongs to the open file, so a child that inherited the descriptor could keep it held
  // after this process ends; O_CLOEXEC prevents that across exec.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
  if (fd < 0) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fail("cannot lock " + path.string() + ": " + std::strerror(code));
  }
  return std::optional<InstanceLock>(InstanceLock(fd));
}

// The source is left with -1, so the descriptor is closed once, by its last holder.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor gives up the lock it held.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

Result<InstanceClaim> claim_instance(const std::filesystem::path& runtime_dir) {
  InstanceClaim claim;
  claim.socket_path = runtime_dir / kInstanceSocketName;
  auto lock = InstanceLock::try_acquire(runtime_dir / kInstanceLockName);
  if (!lock) return lock.error();
  if (!lock.value()) return claim;
  // Holding the lock makes any socket file there a leftover of an instance that has ended.
  auto listening = listen_unix(claim.socket_path);
  // Returning here destroys the local lock, which frees it for another start.
  if (!listening) return listening.error();
  claim.primary = true;
  claim.lock = std::move(lock).value();
  // A plain number that the claim does not close; LineServer::start takes ownership of such a
  // descriptor.
  claim.listening_fd = listening.value();
  return claim;
}

Result<void> send_reopen(const std::filesystem::path& socket_path) {
  const auto give_up_at = std::chrono::steady_clock::now() + kConnectRetryFor;
  for (;;) {
    auto connection = connect_unix(socket_path);
    if (connection) {
      const bool sent = write_all(connection.value(), std::string(kReopenLine) + "\n");
      close(connection.value());
      // A failed write is reported at once; only failed connects are tried again.
      if (sent) return {};
      return fail("the running instance closed the connection");
    }
    // Checked after an attempt, so at least one is made; with 50 ms pauses over 5 seconds there
    // are at most about a hundred.
    if (std::chrono::steady_clock::now() >= give_up_at) return connection.error();
    std::this_thread::sleep_for(kConnectRetryEvery);
  }
}

}  // namespace pellory::platform
