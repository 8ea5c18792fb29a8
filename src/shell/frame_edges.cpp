/*
 * Finds the edge under a point by testing the four side bands, then stretching them near the
 * corners.
 */
#include "shell/frame_edges.hpp"

namespace pellory::shell {

std::optional<FrameEdge> frame_edge_at(int x, int y, int width, int height) {
  const bool left = x < kResizeBandPx;
  const bool right = x >= width - kResizeBandPx;
  const bool top = y < kResizeBandPx;
  const bool bottom = y >= height - kResizeBandPx;
  if (!(left || right || top || bottom)) return std::nullopt;
  // Within a band, the last stretch before a corner takes the other direction too.
  const bool north = top || ((left || right) && y < kResizeCornerPx);
  // North beats south and west beats east, so overlapping bands in a tiny window still give one
  // answer.
  const bool south = !north && (bottom || ((left || right) && y >= height - kResizeCornerPx));
  // In a 100 by 100 window, (10, 2) lies in the top band and 10 < 16, giving kNorthWest.
  const bool west = left || ((top || bottom) && x < kResizeCornerPx);
  const bool east = !west && (right || ((top || bottom) && x >= width - kResizeCornerPx));
  if (north) return west ? FrameEdge::kNorthWest : east ? FrameEdge::kNorthEast : FrameEdge::kNorth;
  if (south) return west ? FrameEdge::kSouthWest : east ? FrameEdge::kSouthEast : FrameEdge::kSouth;
  return west ? FrameEdge::kWest : FrameEdge::kEast;
}

}  // namespace pellory::shell
