/*
 * Multiplies the number of physical pages by the page size, for example 4194304 pages of 4096
 * bytes for 16 GiB.
 */
#include "platform/linux/machine_memory.hpp"

#include <unistd.h>

namespace pellory::platform {

std::optional<std::uint64_t> machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 for a value it cannot give.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace pellory::platform
