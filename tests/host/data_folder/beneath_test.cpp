// Opening beneath a folder: both ways (the kernel's one call and the step-by-step walk of older
// kernels) refuse every link and every ".." on the way, the last name included.

#include "platform/linux/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "lib/file_write.hpp"
#include "support.hpp"

namespace pellory::platform {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

TEST(Beneath, EitherWalkRefusesLinksAndParentsAtEveryStep) {
  TempFolder dir;
  const fs::path root = dir / "root";
  write_file(root / "sub/file", "inside");
  write_file(dir / "outside/file", "outside");
  fs::create_directory_symlink(dir / "outside", root / "out");
  fs::create_directory_symlink("sub", root / "inner");  // a link that stays inside is refused too
  fs::create_symlink("sub/file", root / "file-link");
  auto folder = open_folder(root);
  ASSERT_TRUE(folder);
  const std::string refused_link = system_text(ELOOP);
  struct Case {
    const char* relative;
    int flags;
    std::string error;  // empty: opened
  } cases[] = {
      {"sub/file", O_RDONLY, ""},
      {"./sub//file", O_RDONLY, ""},
      {"sub", O_RDONLY | O_DIRECTORY, ""},
      {"", O_RDONLY | O_DIRECTORY, ""},
      {"out/file", O_RDONLY, refused_link},
      {"out", O_RDONLY | O_DIRECTORY, refused_link},
      {"inner/file", O_RDONLY, refused_link},
      {"file-link", O_RDONLY, refused_link},
      {"file-link", O_WRONLY | O_CREAT, refused_link},
      {"sub/../sub/file", O_RDONLY, system_text(EXDEV)},
      {"../outside/file", O_RDONLY, system_text(EXDEV)},
      {"missing/file", O_RDONLY, system_text(ENOENT)},
  };
  for (const BeneathWalk walk : {BeneathWalk::kKernel, BeneathWalk::kSteps}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (walk == BeneathWalk::kKernel ? " kernel" : " steps"));
      auto opened = open_beneath(folder.value().get(), c.relative, c.flags, 0666, walk);
      EXPECT_EQ(opened ? std::string() : opened.error().message, c.error);
    }
  }
  EXPECT_EQ(testing::read_file(dir / "outside/file"), "outside");
}

}  // namespace
}  // namespace pellory::platform
