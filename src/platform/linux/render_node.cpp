/*
 * Stops at the first matching entry name; a folder that cannot be opened yields no entries and so
 * counts as having no render node.
 */
#include "platform/linux/render_node.hpp"

#include <string_view>
#include <system_error>

namespace pellory::platform {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    if (std::string_view(entry.path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace pellory::platform
