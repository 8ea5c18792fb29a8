import { describe, expect, it } from "vitest";
import { drawGridDots, gridDots, gridSpacing } from "./grid";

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

describe("drawGridDots", () => {
  it("fills minor and major dots in two fills at their screen places", () => {
    const calls: string[] = [];
    const arcs: [number, number, number][] = [];
    const ctx = {
      set fillStyle(colour: string) {
        calls.push(`fillStyle ${colour}`);
      },
      beginPath: () => calls.push("beginPath"),
      moveTo: () => undefined,
      arc: (x: number, y: number, r: number) => arcs.push([x, y, r]),
      fill: () => calls.push("fill"),
    } as unknown as CanvasRenderingContext2D;
    const camera = { x: 0, y: 0, zoom: 40 };
    drawGridDots(ctx, camera, { widthPx: 400, heightPx: 200 }, { x: -5, y: -2.5, w: 10, h: 5 });
    expect(calls).toEqual([
      "fillStyle #d6d2c6",
      "beginPath",
      "fill",
      "fillStyle #c3beae",
      "beginPath",
      "fill",
    ]);
    // One column more on the left than the rect spans: dots reaching into it from outside.
    expect(arcs).toHaveLength(12 * 6);
    expect(arcs).toContainEqual([200, 100, 1.4]);
    expect(arcs).toContainEqual([240, 100, 1]);
  });
});
