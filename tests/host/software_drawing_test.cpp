/*
 * Tests the environment variables that steer drawing when there is no GPU. prepare() sets them
 * before the toolkit starts, and toolkit_started() takes back the toolkit's one. The variables
 * belong to the whole process, so the fixture clears both around each test.
 */
#include "platform/linux/software_drawing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pellory::platform {
namespace {

constexpr const char* kToolkitGl = "GDK_GL";
constexpr const char* kDmaBuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Keeps an unset variable (nullopt) apart from one set to an empty text.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

class SoftwareDrawingTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kToolkitGl);
    unsetenv(kDmaBuf);
  }
  // Clearing again keeps values set here from leaking into later tests in the same process.
  void TearDown() override { SetUp(); }
};

TEST_F(SoftwareDrawingTest, WithAGpuNothingIsSet) {
  auto drawing = SoftwareDrawing::prepare(true);
  EXPECT_EQ(env(kToolkitGl), std::nullopt);
  EXPECT_EQ(env(kDmaBuf), std::nullopt);
  drawing.toolkit_started();
  EXPECT_EQ(env(kToolkitGl), std::nullopt);
}

// The toolkit's setting lasts only while it starts; WebKit's stays for the views made later.
TEST_F(SoftwareDrawingTest, WithoutAGpuTheToolkitSettingLastsOnlyWhileItStarts) {
  auto drawing = SoftwareDrawing::prepare(false);
  EXPECT_EQ(env(kToolkitGl), "disable");
  EXPECT_EQ(env(kDmaBuf), "1");
  drawing.toolkit_started();
  EXPECT_EQ(env(kToolkitGl), std::nullopt);
  EXPECT_EQ(env(kDmaBuf), "1");
}

// toolkit_started() may remove just what prepare() itself set: "always" must outlive both calls.
TEST_F(SoftwareDrawingTest, ValuesTheUserSetAreKept) {
  setenv(kToolkitGl, "always", 1);
  setenv(kDmaBuf, "0", 1);
  auto drawing = SoftwareDrawing::prepare(false);
  drawing.toolkit_started();
  EXPECT_EQ(env(kToolkitGl), "always");
  EXPECT_EQ(env(kDmaBuf), "0");
}

}  // namespace
}  // namespace pellory::platform
