import { describe, expect, it } from "vitest";
import {
  boundsOf,
  clamp,
  inflateRect,
  lerp,
  rectCenter,
  rectCenteredAt,
  rectContainsPoint,
  rectContainsRect,
  rectGap,
  rectIntersection,
  rectsOverlap,
  sameRect,
  unionStrips,
} from "./rect";
import type { Rect } from "./rect";

const r = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });
const area = (rects: Rect[]) => rects.reduce((sum, s) => sum + s.w * s.h, 0);

describe("rectangle predicates and measures", () => {
  it.each([
    [r(0, 0, 1, 1), r(1, 0, 1, 1), false, 0],
    [r(0, 0, 1, 1), r(3, 5, 1, 1), false, 4],
    [r(0, 0, 2, 2), r(1, 1, 2, 2), true, 0],
    [r(0, 0, 1, 1), r(0, 3, 1, 1), false, 2],
  ])("overlap and gap of %o and %o", (a, b, overlap, gap) => {
    expect(rectsOverlap(a, b)).toBe(overlap);
    expect(rectsOverlap(b, a)).toBe(overlap);
    expect(rectGap(a, b)).toBe(gap);
    expect(rectGap(b, a)).toBe(gap);
  });

  it("contains rectangles and points with their edges", () => {
    expect(rectContainsRect(r(0, 0, 4, 4), r(0, 0, 4, 4))).toBe(true);
    expect(rectContainsRect(r(0, 0, 4, 4), r(1, 1, 4, 1))).toBe(false);
    expect(rectContainsPoint(r(0, 0, 4, 4), { x: 4, y: 0 })).toBe(true);
    expect(rectContainsPoint(r(0, 0, 4, 4), { x: 4.01, y: 0 })).toBe(false);
  });

  it("measures centres, bounds, intersections and growth", () => {
    expect(rectCenter(r(1, 2, 4, 6))).toEqual({ x: 3, y: 5 });
    expect(rectCenteredAt({ x: 3, y: 5 }, { w: 4, h: 6 })).toEqual(r(1, 2, 4, 6));
    expect(boundsOf([])).toBeUndefined();
    expect(boundsOf([r(1, 2, 3, 4)])).toEqual(r(1, 2, 3, 4));
    expect(boundsOf([r(0, 0, 1, 1), r(3, -2, 1, 1)])).toEqual(r(0, -2, 4, 3));
    expect(rectIntersection(r(0, 0, 2, 2), r(1, 1, 2, 2))).toEqual(r(1, 1, 1, 1));
    expect(rectIntersection(r(0, 0, 1, 1), r(1, 0, 1, 1))).toBeUndefined();
    expect(inflateRect(r(1, 1, 2, 2), 0.5)).toEqual(r(0.5, 0.5, 3, 3));
    expect(sameRect(r(1, 2, 3, 4), { ...r(1, 2, 3, 4) })).toBe(true);
    expect(sameRect(r(1, 2, 3, 4), r(1, 2, 3, 5))).toBe(false);
  });
});

describe("unionStrips", () => {
  const bound = r(-100, -100, 200, 200);

  it("gives an L shape as a full-width band and a narrower band", () => {
    const strips = unionStrips([r(0, 0, 4, 1), r(0, 1, 1, 3)], bound);
    expect(strips).toEqual([r(0, 0, 4, 1), r(0, 1, 1, 3)]);
  });

  it("gives nothing for rectangles wholly outside the bound", () => {
    expect(unionStrips([r(500, 500, 1, 1), r(-300, 0, 2, 2)], bound)).toEqual([]);
  });

  it("clips to the bound and keeps a single rectangle whole", () => {
    expect(unionStrips([r(90, 0, 20, 1)], bound)).toEqual([r(90, 0, 10, 1)]);
  });

  it("covers the union exactly once, with disjoint strips", () => {
    const rects = [r(0, 0, 3, 3), r(2, 2, 3, 3), r(10, 0, 1, 1), r(1, 1, 1, 1)];
    const strips = unionStrips(rects, bound);
    // 9 + 9 - 1 overlap + 1; the inner square adds nothing.
    expect(area(strips)).toBeCloseTo(18);
    for (let i = 0; i < strips.length; i++) {
      for (let j = i + 1; j < strips.length; j++) {
        expect(rectsOverlap(strips[i], strips[j])).toBe(false);
      }
    }
  });
});

describe("clamp and lerp", () => {
  it.each([
    [5, 10, 1, 1],
    [5, 0, 3, 3],
    [-1, 0, 3, 0],
    [2, 0, 3, 2],
  ])("clamp(%d, %d, %d) is %d", (value, min, max, expected) => {
    expect(clamp(value, min, max)).toBe(expected);
  });

  it("interpolates", () => {
    expect(lerp(2, 6, 0.25)).toBe(3);
  });
});
