#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.hpp"
#include "platform/linux/line_server.hpp"

namespace pellory::platform {

// The one line a second start sends to the running instance.
inline constexpr std::string_view kReopenLine = "re-open";
// Instance messages are single words; anything longer is garbage.
inline constexpr std::size_t kInstanceLineMaxBytes = 64;
// A second start writes its line as soon as it connects, so a connection idle for longer is
// not one of ours; a few at once are plenty.
inline constexpr LineLimits kInstanceLineLimits{.max_line_bytes = kInstanceLineMaxBytes,
                                                .max_connections = 8,
                                                .line_deadline = std::chrono::seconds(2)};

inline constexpr std::string_view kInstanceLockName = "pellory-instance.lock";
inline constexpr std::string_view kInstanceSocketName = "pellory-instance.sock";

// An exclusive lock on a file, held for the life of the object (and released by the system
// when the process ends, so a crash never leaves it behind).
class InstanceLock {
 public:
  // The lock, or nothing when another process holds it.
  static Result<std::optional<InstanceLock>> try_acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The outcome of starting: the first instance of this user holds the lock and listens; any
// later one finds the lock taken.
struct InstanceClaim {
  bool primary = false;
  std::optional<InstanceLock> lock;  // primary only
  int listening_fd = -1;             // primary only: the bound instance socket
  std::filesystem::path socket_path;
};

Result<InstanceClaim> claim_instance(const std::filesystem::path& runtime_dir);

// Passes the re-open line to the instance listening at `socket_path`, waiting briefly for a
// primary that holds the lock but is not listening yet.
Result<void> send_reopen(const std::filesystem::path& socket_path);

}  // namespace pellory::platform
