#include "storage/target.hpp"

#include <string>

#include "data_folder/paths.hpp"
#include "data_folder/show.hpp"
#include "lib/file_write.hpp"

namespace pellory::storage {

Result<void> ensure_may_write(std::string_view window) {
  if (window != kMainWindow) return fail(std::string(kOnlyMainText));
  return {};
}

Result<fs::path> target(const data_folder::DataFolder& state, std::string_view text) {
  const bool well_formed = !text.empty() && text.front() == '/' &&
                           text.find('\0') == std::string_view::npos &&
                           !data_folder::has_parent_component(text);
  if (!well_formed) return fail(std::string(kNotDataPathText) + std::string(text));
  auto root = state.root();
  if (!root) return failure(root);
  const fs::path path{std::string(text)};
  if (!data_folder::is_inside(path, root.value())) {
    return fail(std::string(data_folder::kNotInDataFolderText) + std::string(text));
  }
  return path;
}

}  // namespace pellory::storage
