/*
 * Works out the windows' memory limit from the machine's size and an optional test value, which a
 * setting's text can supply.
 */
#include "shell/memory_limits.hpp"

#include <algorithm>
#include <charconv>

namespace pellory::shell {

namespace {

constexpr std::uint64_t kBytesPerMb = 1024 * 1024;

}  // namespace

std::optional<std::uint64_t> megabytes_setting(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t mb = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, mb);
  // "512MB" parses as 512 but leaves `stop` short of `end`, so it is refused; a number too large
  // sets `error`.
  if (error != std::errc() || stop != end || mb == 0) return std::nullopt;
  return mb;
}

std::optional<MemoryLimit> window_memory_limit(std::optional<std::uint64_t> machine_bytes,
                                               std::optional<std::uint64_t> test_mb) {
  std::optional<std::uint64_t> limit_mb;
  if (machine_bytes && *machine_bytes >= kBytesPerMb) {
    limit_mb = static_cast<std::uint64_t>(static_cast<double>(*machine_bytes / kBytesPerMb) *
                                          kWindowShareOfMachine);
  }
  // The test value can only lower a known limit: with 4096, 512 gives 512 and 6000 leaves 4096.
  if (test_mb) limit_mb = limit_mb ? std::min(*limit_mb, *test_mb) : *test_mb;
  if (!limit_mb || *limit_mb == 0) return std::nullopt;
  return MemoryLimit{*limit_mb, kWindowConservative, kWindowStrict, kWindowKill,
                     kWindowPollSeconds};
}

}  // namespace pellory::shell
