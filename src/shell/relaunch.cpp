/*
 * Hands the executable and its arguments to the platform's spawn and passes a failure on as its
 * message text alone.
 */
#include "shell/relaunch.hpp"

#include "platform/linux/spawn.hpp"

namespace pellory::shell {

Result<void> start_process(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments) {
  auto started = platform::spawn(executable, arguments, {.standard_only = true});
  if (!started) return fail(started.error().message);
  return {};
}

}  // namespace pellory::shell
