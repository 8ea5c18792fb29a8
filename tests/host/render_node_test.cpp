#include "platform/linux/render_node.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.hpp"

namespace pellory::platform {
namespace {

using testing::TempFolder;

// A display-only card ("card0") gives no GPU to draw with; only a render node does.
TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
  TempFolder dri;
  EXPECT_FALSE(has_render_node(dri.path() / "missing"));
  EXPECT_FALSE(has_render_node(dri.path()));
  std::ofstream(dri.path() / "card0").put('\n');
  EXPECT_FALSE(has_render_node(dri.path()));
  std::ofstream(dri.path() / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(dri.path()));
}

}  // namespace
}  // namespace pellory::platform
