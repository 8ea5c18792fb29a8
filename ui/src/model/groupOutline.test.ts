import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  cardGapApart,
  cardGapTogether,
  cardMargin,
  groupOutlineShape,
  largestRect,
  packingGap,
  unionContour,
} from "./groupOutline";
import type { Point, Rect } from "./rect";
import { unionStrips } from "./rect";

const r = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });
const p = (x: number, y: number): Point => ({ x, y });
const unitCard = r(0, 0, 1, 1);

function polygonArea(points: readonly Point[]): number {
  let sum = 0;
  points.forEach((a, i) => {
    const b = points[(i + 1) % points.length];
    sum += a.x * b.y - b.x * a.y;
  });
  return sum / 2;
}

describe("margins and gaps", () => {
  it.each([
    [1, 0.25],
    [1 / 12, 0.2],
    [12, 0.75],
    [4, 0.5],
  ])("a card of %d hours has the margin %d", (hours, margin) => {
    expect(cardMargin(r(0, 0, hours, 1))).toBeCloseTo(margin, 12);
  });

  it("derives the gaps from the pair margin", () => {
    expect(cardGapTogether(unitCard, unitCard)).toBeCloseTo(0.3, 12);
    expect(cardGapApart(unitCard, unitCard)).toBeCloseTo(0.8, 12);
    expect(packingGap([unitCard])).toBeCloseTo(0.3, 12);
    expect(packingGap([r(0, 0, 12, 1), unitCard, r(0, 0, 1 / 12, 1)])).toBeCloseTo(0.27, 12);
    expect(packingGap([])).toBe(0);
  });

  it("finds the largest card, the earliest on a tie", () => {
    const a = r(0, 0, 2, 2);
    const b = r(5, 5, 2, 2);
    expect(largestRect([unitCard, a, b])).toBe(a);
    expect(largestRect([])).toBeUndefined();
  });
});

describe("union contour", () => {
  it("outlines two overlapping squares as one loop of eight corners", () => {
    const loops = unionContour([r(0, 0, 2, 2), r(1, 1, 2, 2)]);
    expect(loops).toEqual([
      [p(0, 0), p(2, 0), p(2, 1), p(3, 1), p(3, 3), p(1, 3), p(1, 2), p(0, 2)],
    ]);
  });

  it("outlines two squares far apart as two loops", () => {
    expect(unionContour([r(0, 0, 1, 1), r(5, 0, 1, 1)])).toEqual([
      [p(0, 0), p(1, 0), p(1, 1), p(0, 1)],
      [p(5, 0), p(6, 0), p(6, 1), p(5, 1)],
    ]);
  });

  it("fills the hole inside a ring of four rectangles", () => {
    const ring = [r(0, 0, 3, 1), r(0, 2, 3, 1), r(0, 1, 1, 1), r(2, 1, 1, 1)];
    expect(unionContour(ring)).toEqual([[p(0, 0), p(3, 0), p(3, 3), p(0, 3)]]);
  });

  it("keeps two squares touching at a corner as two loops", () => {
    const loops = unionContour([r(0, 0, 1, 1), r(1, 1, 1, 1)]);
    expect(loops).toHaveLength(2);
    expect(loops.map(polygonArea)).toEqual([1, 1]);
  });

  it("outlines an L shape without a corner on a straight side", () => {
    expect(unionContour([r(0, 0, 3, 1), r(0, 1, 1, 2)])).toEqual([
      [p(0, 0), p(3, 0), p(3, 1), p(1, 1), p(1, 3), p(0, 3)],
    ]);
  });

  it("encloses the area of the union, holes filled, with clockwise loops", () => {
    const cell = fc.record({
      x: fc.integer({ min: 0, max: 6 }),
      y: fc.integer({ min: 0, max: 6 }),
      w: fc.integer({ min: 1, max: 3 }),
      h: fc.integer({ min: 1, max: 3 }),
    });
    fc.assert(
      fc.property(fc.array(cell, { minLength: 1, maxLength: 6 }), (rects) => {
        const loops = unionContour(rects);
        const enclosed = loops.reduce((sum, loop) => sum + polygonArea(loop), 0);
        const covered = unionStrips(rects, r(-1, -1, 20, 20)).reduce((s, q) => s + q.w * q.h, 0);
        expect(loops.every((loop) => polygonArea(loop) > 0)).toBe(true);
        expect(enclosed).toBeGreaterThanOrEqual(covered - 1e-9);
        for (const loop of loops) {
          loop.forEach((a, i) => {
            const b = loop[(i + 1) % loop.length];
            expect(a.x === b.x || a.y === b.y).toBe(true);
          });
        }
      }),
    );
  });
});

describe("groupOutlineShape", () => {
  it("wraps a single card tightly in the four corners of its grown rectangle", () => {
    const shape = groupOutlineShape([unitCard], "tight");
    expect(shape?.loops).toEqual([
      [p(-0.25, -0.25), p(1.25, -0.25), p(1.25, 1.25), p(-0.25, 1.25)],
    ]);
    expect(shape?.bounds).toEqual(r(-0.25, -0.25, 1.5, 1.5));
  });

  it("hulls several cards without collinear points", () => {
    const near = [unitCard, r(1.4, 0, 1, 1)];
    expect(groupOutlineShape(near, "tight")?.loops[0]).toEqual([
      p(-0.25, -0.25),
      p(2.65, -0.25),
      p(2.65, 1.25),
      p(-0.25, 1.25),
    ]);
    expect(groupOutlineShape(near, "contour")?.loops).toHaveLength(1);
    expect(groupOutlineShape([unitCard, r(2, 0, 1, 1)], "contour")?.loops).toHaveLength(2);
  });

  it("rounds corners by the median and the smallest margin", () => {
    const rects = [r(0, 0, 0.8, 0.8), r(5, 0, 2, 2), r(9, 0, 12, 1)];
    expect(groupOutlineShape(rects, "contour")?.cornerRadiusWorld).toBeCloseTo(1 / 3, 12);
    // Of an even count the median is the upper middle margin: 0.75 here, not 0.25.
    expect(groupOutlineShape([unitCard, r(0, 0, 4, 4)], "x")?.cornerRadiusWorld).toBeCloseTo(
      0.5,
      12,
    );
    expect(groupOutlineShape([], "contour")).toBeUndefined();
  });
});
