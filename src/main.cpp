#include <string_view>
#include <vector>

#include "agent/relay.hpp"
#include "lib/mode.hpp"
#include "program/run.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  if (pellory::select_mode(args) == pellory::Mode::kAgentRelay) {
    // Nothing of the application exists in this mode: no toolkit, no window, no state.
    std::vector<std::string_view>().swap(args);
    return pellory::agent::relay();
  }
  pellory::run();
}
