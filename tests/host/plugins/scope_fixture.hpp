#pragma once

// A small tree for confinement tests: a granted folder "data" beside an "outside" folder, with
// dotfiles, links that stay inside and links that lead out.
//
//   data/a.txt                  "inside"
//   data/.hidden/x.txt          "dotted folder"
//   data/.dot.json              "{}"
//   data/sub/b.bin              bytes 0 1 2 255
//   data/link-in -> a.txt
//   data/link-out -> ../outside/secret.txt
//   data/dir-out -> ../outside
//   data-sibling/x.txt          "sibling"
//   outside/secret.txt          "classified"

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/plugins/read_scope.hpp"
#include "temp_folder.hpp"

namespace pellory::testing {

class ScopeFixture {
 public:
  ScopeFixture() {
    namespace fs = std::filesystem;
    write_file(data() / "a.txt", "inside");
    write_file(data() / ".hidden" / "x.txt", "dotted folder");
    write_file(data() / ".dot.json", "{}");
    write_file(data() / "sub" / "b.bin", std::string("\x00\x01\x02\xff", 4));
    write_file(root() / "data-sibling" / "x.txt", "sibling");
    write_file(root() / "outside" / "secret.txt", "classified");
    fs::create_symlink("a.txt", data() / "link-in");
    fs::create_symlink("../outside/secret.txt", data() / "link-out");
    fs::create_directory_symlink("../outside", data() / "dir-out");
    (void)scope.allow(data());
  }

  std::filesystem::path root() const { return folder_.path(); }
  std::filesystem::path data() const { return folder_.path() / "data"; }
  std::string at(const std::string& relative) const { return (root() / relative).string(); }

  shell::plugins::ReadScope scope;

 private:
  TempFolder folder_;
};

}  // namespace pellory::testing
