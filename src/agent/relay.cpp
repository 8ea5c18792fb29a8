#include "agent/relay.hpp"

#include <cstdio>

namespace pellory::agent {

namespace {
constexpr int kRelayFailed = 1;
}

int relay() {
  std::fputs("the agent relay is not available yet\n", stderr);
  return kRelayFailed;
}

}  // namespace pellory::agent
