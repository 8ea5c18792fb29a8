#include "shell/memory_guard.hpp"

namespace pellory::shell {

namespace {

// WebKit's megabyte.
constexpr std::uint64_t kBytesPerWebKitMb = 1024 * 1024;

}  // namespace

std::uint64_t ceiling_bytes(const MemoryLimit& limit) {
  return static_cast<std::uint64_t>(static_cast<double>(limit.limit_mb * kBytesPerWebKitMb) *
                                    limit.kill);
}

GuardVerdict guard_verdict(const platform::ProcessIdentity& known,
                           const std::optional<platform::ProcessMemory>& now,
                           std::uint64_t ceiling) {
  if (!now || now->started != known.started) return GuardVerdict::kForget;
  return now->own_bytes > ceiling ? GuardVerdict::kEnd : GuardVerdict::kKeep;
}

}  // namespace pellory::shell
