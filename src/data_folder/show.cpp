/*
 * Checks that a path given as text belongs to the data folder, then hands its canonical form to
 * the system opener. Both commands take the same steps: in_data_folder judges the text,
 * canonical_existing resolves it on disk, and the opener takes over `done`. A refusal at either
 * step calls `done` on the spot, and the opener is not reached.
 */
#include "data_folder/show.hpp"

#include <string>

#include "data_folder/paths.hpp"
#include "lib/file_write.hpp"
#include "lib/path_rules.hpp"

namespace pellory::data_folder {

namespace {

// fs::canonical reports a missing file as an error, and the error_code overload lets that become a
// failed Result instead of an exception.
Result<fs::path> canonical_existing(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return fail(system_text(error));
  return canonical;
}

}  // namespace

Result<fs::path> in_data_folder(const DataFolder& state, std::string_view text) {
  // Tested before a path is built: a C path ends at its first NUL, so "a\0b" would reach the
  // system as "a".
  if (path_rules::holds_nul(text)) return fail(path_rules::nul_refusal(text));
  auto root = state.root();
  if (!root) return failure(root);
  const fs::path path{std::string(text)};
  if (path_rules::has_parent_component(text) ||
      !path_rules::is_inside(path, root.value(), path_rules::FolderItself::kInside)) {
    return fail(std::string(kNotInDataFolderText) + std::string(text));
  }
  return path;
}

void reveal_in_data_folder(const DataFolder& state, Opener& opener, std::string_view /*window*/,
                           std::string_view path, Opener::Done done) {
  auto inside = in_data_folder(state, path);
  if (!inside) return done(failure(inside));
  auto canonical = canonical_existing(inside.value());
  if (!canonical) return done(failure(canonical));
  opener.reveal(canonical.value(), std::move(done));
}

void open_in_data_folder(const DataFolder& state, Opener& opener, std::string_view /*window*/,
                         std::string_view path, Opener::Done done) {
  auto inside = in_data_folder(state, path);
  if (!inside) return done(failure(inside));
  auto canonical = canonical_existing(inside.value());
  if (!canonical) return done(failure(canonical));
  opener.open(canonical.value(), std::move(done));
}

}  // namespace pellory::data_folder
