#pragma once

namespace pellory::agent {

// The agent relay's entry (started with the relay switch); returns the process exit status.
int relay();

}  // namespace pellory::agent
