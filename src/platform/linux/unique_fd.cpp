/*
 * Closes the held descriptor, then marks the object empty with -1.
 */
#include "lib/unique_fd.hpp"

#include <unistd.h>

namespace pellory {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pellory
