#include "storage/target.hpp"

#include <string>

#include "data_folder/paths.hpp"
#include "data_folder/show.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory::storage {

Result<void> ensure_may_write(std::string_view window) {
  if (window != kMainWindow) return fail(std::string(kOnlyMainText));
  return {};
}

Result<Target> target(const data_folder::DataFolder& state, std::string_view text) {
  if (path_rules::holds_nul(text)) return fail(path_rules::nul_refusal(text));
  const bool well_formed =
      !text.empty() && text.front() == '/' && !path_rules::has_parent_component(text);
  if (!well_formed) return fail(std::string(kNotDataPathText) + std::string(text));
  auto root = state.root();
  if (!root) return failure(root);
  const fs::path path{std::string(text)};
  if (!path_rules::is_inside(path, root.value(), path_rules::FolderItself::kOutside)) {
    return fail(std::string(data_folder::kNotInDataFolderText) + std::string(text));
  }
  // The folder part is resolved here only to name it relative to the root; the write then opens
  // it beneath the root without following any link, so a link swapped in meanwhile is refused.
  const fs::path lexical = path.lexically_normal();
  const fs::path name =
      lexical.has_filename() ? lexical.filename() : lexical.parent_path().filename();
  const fs::path parent =
      lexical.has_filename() ? lexical.parent_path() : lexical.parent_path().parent_path();
  const fs::path folder =
      path_rules::resolve_links(parent).lexically_relative(path_rules::resolve_links(root.value()));
  if (folder.empty() || *folder.begin() == "..") {
    return fail(std::string(data_folder::kNotInDataFolderText) + std::string(text));
  }
  return Target{path, folder == "." ? std::string() : folder.native(), name.native()};
}

}  // namespace pellory::storage
