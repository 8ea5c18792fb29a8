/*
 * Checks how the runtime folder is chosen and how a private one is made. plan_runtime_dir is tried
 * with plain values alone, while ensure_private_folder works on real folders inside a temporary
 * one.
 */
#include "platform/linux/runtime_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "temp_folder.hpp"

namespace pellory::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Uses lstat so that a link would report its own mode, not its target's. The mask drops the file
// type: 040700 becomes 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(PlanRuntimeDir, UsesXdgRuntimeDirElseAPrivateFolderInTemp) {
  EXPECT_EQ(plan_runtime_dir("/run/user/1000", "/tmp", 1000).dir, "/run/user/1000");
  EXPECT_FALSE(plan_runtime_dir("/run/user/1000", "/tmp", 1000).make_private);
  // Unset, empty and relative values all count as no value, and the fallback name carries the user
  // id.
  for (const auto& unset : {std::optional<std::string>(), std::optional<std::string>(""),
                            std::optional<std::string>("relative/run")}) {
    const RuntimeDirPlan plan = plan_runtime_dir(unset, "/var/tmp", 1000);
    EXPECT_EQ(plan.dir, "/var/tmp/pellory-1000");
    EXPECT_TRUE(plan.make_private);
  }
}

TEST(EnsurePrivateFolder, CreatesTheFolderWithMode0700) {
  const TempFolder temp;
  const fs::path dir = temp.path() / "pellory-1";
  ASSERT_TRUE(ensure_private_folder(dir, geteuid()).ok());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700);
  EXPECT_TRUE(ensure_private_folder(dir, geteuid()).ok()) << "an existing folder of ours is fine";
}

TEST(EnsurePrivateFolder, NarrowsAWiderModeOfOurOwnFolder) {
  const TempFolder temp;
  const fs::path dir = temp.path() / "open";
  fs::create_directory(dir);
  // Set after creation because the umask narrows the mode of a new folder.
  chmod(dir.c_str(), 0777);
  ASSERT_TRUE(ensure_private_folder(dir, geteuid()).ok());
  EXPECT_EQ(mode_of(dir), 0700);
}

TEST(EnsurePrivateFolder, RefusesALinkAFileAndAnotherUsersFolder) {
  const TempFolder temp;
  const fs::path target = temp.path() / "target";
  fs::create_directory(target);
  const fs::path link = temp.path() / "link";
  fs::create_directory_symlink(target, link);
  // Refused although the link leads to a folder of our own.
  EXPECT_FALSE(ensure_private_folder(link, geteuid()).ok());

  const fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(ensure_private_folder(file, geteuid()).ok());

  chmod(target.c_str(), 0755);
  // Asking for an owner one above ours makes our own folder foreign, without needing a second
  // account.
  const auto foreign = ensure_private_folder(target, geteuid() + 1);
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().message.find("belongs to another user"), std::string::npos);
  EXPECT_EQ(mode_of(target), 0755) << "another user's folder is left as it was";
}

}  // namespace
}  // namespace pellory::platform
