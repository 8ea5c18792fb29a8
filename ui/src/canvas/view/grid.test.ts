import { describe, expect, it } from "vitest";
import { gridDots, gridSpacing } from "./grid";

describe("gridSpacing", () => {
  it.each([
    [40, 1, 1],
    [50, 1, 1.25],
    [10, 4, 1],
    [28, 1, 1],
    [27.9, 2, 1.25],
    [100, 0.5, 1.25],
    [1200, 1 / 32, 1],
  ])("at zoom %d dots are %d units apart with radius %d px", (zoom, spacing, radius) => {
    expect(gridSpacing(zoom)).toEqual({ spacing, radiusPx: radius });
  });
});

describe("gridDots", () => {
  it("covers the rectangle from the dot before it to its edges, inclusive", () => {
    const dots = gridDots(40, { x: -0.5, y: 0, w: 4.5, h: 1 });
    const all = [...dots.minor, ...dots.major].sort((a, b) => a[1] - b[1] || a[0] - b[0]);
    expect(all.map(([x]) => x).slice(0, 6)).toEqual([-1, 0, 1, 2, 3, 4]);
    expect(all).toHaveLength(12);
  });

  it("marks dots on multiples of four spacings as major", () => {
    const dots = gridDots(40, { x: 0, y: 0, w: 8, h: 4 });
    expect(dots.major).toEqual([
      [0, 0],
      [4, 0],
      [8, 0],
      [0, 4],
      [4, 4],
      [8, 4],
    ]);
  });

  it("finds major dots at fractional spacings", () => {
    const dots = gridDots(400, { x: 0, y: 0, w: 0.6, h: 0.1 });
    expect(gridSpacing(400).spacing).toBe(0.125);
    expect(dots.major).toEqual([
      [0, 0],
      [0.5, 0],
    ]);
  });
});
