#pragma once

#include <optional>

namespace pellory::shell {

// A side or corner of a window, in the toolkit's order of window edges.
enum class FrameEdge {
  kNorthWest,
  kNorth,
  kNorthEast,
  kWest,
  kEast,
  kSouthWest,
  kSouth,
  kSouthEast,
};

// A window without the system's frame keeps its own resize edges: a band along every side,
// wide enough to hit with a mouse yet narrow enough to leave the page's edge usable.
inline constexpr int kResizeBandPx = 6;
// Near a corner the band resizes both ways, as a system frame's corners do.
inline constexpr int kResizeCornerPx = 16;

// The edge a point (window coordinates, logical pixels) resizes, or nothing when it lies
// inside the bands.
std::optional<FrameEdge> frame_edge_at(int x, int y, int width, int height);

}  // namespace pellory::shell
