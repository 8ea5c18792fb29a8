/*
 * Runs frame_edge_at over a table of points, many of them pairs on either side of a limit, so that
 * a limit off by one pixel fails a named case.
 */
#include "shell/frame_edges.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace pellory::shell {
namespace {

using Edge = std::optional<FrameEdge>;

struct EdgeCase {
  const char* name;
  int x;
  int y;
  // Empty where the point lies in no band.
  Edge edge;
};

// A 1000 x 600 window: bands of 6 px, corners reaching 16 px along each side.
TEST(FrameEdges, ABandAlongEverySideAndCornersThatResizeBothWays) {
  constexpr int kWidth = 1000;
  constexpr int kHeight = 600;
  // Pixels count from 0, so the last column is 999 and the last row 599. The far corners start at
  // 1000 - 16 = 984 and 600 - 16 = 584. A point in one band is enough for a corner: (15, 2) lies
  // outside the 6 px left band but is still north-west, while (16, 2) is north.
  const EdgeCase cases[] = {
      {"the middle", 500, 300, std::nullopt},
      {"just inside the top band", 500, 6, std::nullopt},
      {"top", 500, 0, FrameEdge::kNorth},
      {"top band's inner row", 500, 5, FrameEdge::kNorth},
      {"left", 0, 300, FrameEdge::kWest},
      {"right", 999, 300, FrameEdge::kEast},
      {"bottom", 500, 599, FrameEdge::kSouth},
      {"top-left corner", 0, 0, FrameEdge::kNorthWest},
      {"top band near the left corner", 15, 2, FrameEdge::kNorthWest},
      {"top band past the left corner", 16, 2, FrameEdge::kNorth},
      {"left band near the top corner", 2, 15, FrameEdge::kNorthWest},
      {"left band past the top corner", 2, 16, FrameEdge::kWest},
      {"top band near the right corner", 984, 2, FrameEdge::kNorthEast},
      {"top band before the right corner", 983, 2, FrameEdge::kNorth},
      {"bottom-right corner", 999, 599, FrameEdge::kSouthEast},
      {"left band near the bottom corner", 3, 584, FrameEdge::kSouthWest},
      {"left band above the bottom corner", 3, 583, FrameEdge::kWest},
      {"bottom band near the right corner", 990, 597, FrameEdge::kSouthEast},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_edge_at(c.x, c.y, kWidth, kHeight), c.edge) << c.name;
  }
}

}  // namespace
}  // namespace pellory::shell
