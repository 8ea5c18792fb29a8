// The one file a measuring page may read: only a regular file inside the data folder, whatever
// links lie on the way, and not past the size a document is measured at.

#include "measuring/job_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace pellory::measuring {
namespace {

namespace fs = std::filesystem;

TEST(OpenJobFile, OpensOnlyARegularFileInsideTheDataFolderWithinItsBound) {
  testing::TempFolder temp;
  const fs::path data = temp / "Pellory";
  testing::write_file(data / "canvases/c/Files/a.pdf", "%PDF-1.7");
  testing::write_file(temp / "secret.pdf", "outside");
  fs::create_symlink(temp / "secret.pdf", data / "canvases/c/Files/out.pdf");
  fs::create_symlink(temp.path(), data / "canvases/c/Files/up");
  fs::create_directories(data / "canvases/c/Files/folder.pdf");
  const fs::path large = data / "canvases/c/Files/large.pdf";
  testing::write_file(large, "");
  fs::resize_file(large, kMaxJobFileBytes + 1);  // sparse: nothing is written

  data_folder::DataFolder folder;
  EXPECT_FALSE(open_job_file(folder, "canvases/c/Files/a.pdf")) << "no data folder placed yet";
  folder.place(data);

  auto opened = open_job_file(folder, "canvases/c/Files/a.pdf");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened.value().size, 8u);
  EXPECT_TRUE(opened.value().fd.valid());

  const std::pair<std::string, std::string> refusals[] = {
      {"canvases/c/Files/out.pdf", "not in the data folder: canvases/c/Files/out.pdf"},
      {"canvases/c/Files/up/secret.pdf", "not in the data folder: canvases/c/Files/up/secret.pdf"},
      {"../secret.pdf", "not in the data folder: ../secret.pdf"},
      {"canvases/c/Files/folder.pdf", "Is a directory (os error 21)"},
      {"canvases/c/Files/none.pdf", "No such file or directory (os error 2)"},
      {"canvases/c/Files/large.pdf", job_file_too_large_text()},
  };
  for (const auto& [path, reason] : refusals) {
    auto refused = open_job_file(folder, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().message, reason) << path;
  }
}

}  // namespace
}  // namespace pellory::measuring
