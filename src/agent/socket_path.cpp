/*
 * Puts the socket name under the private runtime folder and passes on that folder's error
 * unchanged.
 */
#include "agent/socket_path.hpp"

#include "platform/linux/runtime_dir.hpp"

namespace pellory::agent {

Result<std::filesystem::path> socket_path() {
  auto folder = platform::private_runtime_dir();
  if (!folder) return folder.error();
  return folder.value() / kSocketName;
}

}  // namespace pellory::agent
