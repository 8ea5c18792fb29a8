import { describe, expect, it } from "vitest";
import {
  arrowEnds,
  arrowLength,
  arrowPath,
  arrowWidthCap,
  bezierPoints,
  cardArrowLongEnough,
  detachArrow,
  distanceToPolyline,
  offsetSegment,
  shortArrowBetween,
  splitSegmentEnds,
} from "./arrows";
import type { InkArrow } from "./ink";
import { createCardArrow } from "./ink";
import type { Rect } from "./rect";

const cards: Record<string, Rect> = {
  a: { x: 0, y: 0, w: 1, h: 1 },
  b: { x: 3, y: 0, w: 1, h: 1 },
  big: { x: 0, y: 10, w: 40, h: 20 },
};
const lookup = (id: string) => cards[id];
const arrow = createCardArrow("x", "a", "b", 0.05);
const toPoint: InkArrow = { ...arrow, to: { kind: "point", x: 0.5, y: 5.5 } };

describe("arrow ends", () => {
  it("meets two unit squares side by side at their facing edges", () => {
    expect(arrowEnds(arrow, lookup, 0)).toEqual({ from: { x: 1, y: 0.5 }, to: { x: 3, y: 0.5 } });
    expect(arrowLength(arrowEnds(arrow, lookup, 0)!)).toBe(2);
    expect(arrowEnds(arrow, lookup, 0.25)).toEqual({
      from: { x: 1.25, y: 0.5 },
      to: { x: 2.75, y: 0.5 },
    });
  });

  it("keeps a point end at its point and gives nothing for a missing card", () => {
    expect(arrowEnds(toPoint, lookup, 0)).toEqual({
      from: { x: 0.5, y: 1 },
      to: { x: 0.5, y: 5.5 },
    });
    expect(arrowEnds(createCardArrow("y", "a", "gone", 1), lookup, 0)).toBeUndefined();
    expect(arrowEnds(createCardArrow("z", "a", "a", 1), lookup, 0)).toEqual({
      from: { x: 0.5, y: 0.5 },
      to: { x: 0.5, y: 0.5 },
    });
  });

  it("detaches an arrow where its ends are", () => {
    expect(detachArrow(arrow, lookup)).toMatchObject({
      from: { kind: "point", x: 1, y: 0.5 },
      to: { kind: "point", x: 3, y: 0.5 },
    });
    expect(detachArrow(createCardArrow("y", "a", "gone", 1), lookup)).toBeUndefined();
  });

  it("caps the width at a share of the smaller card's shorter side", () => {
    expect(arrowWidthCap(createCardArrow("w", "a", "big", 1), lookup)).toBeCloseTo(0.03, 12);
    expect(
      arrowWidthCap({ ...toPoint, from: { kind: "card", cardId: "big" } }, lookup),
    ).toBeCloseTo(0.6, 12);
    expect(arrowWidthCap({ ...toPoint, from: { kind: "point", x: 0, y: 0 } }, lookup)).toBe(
      Infinity,
    );
  });

  it("counts a card-to-card arrow as drawn only beyond 12 units", () => {
    const short = { from: { x: 0, y: 0 }, to: { x: 12, y: 0 } };
    const long = { from: { x: 0, y: 0 }, to: { x: 12.01, y: 0 } };
    expect(cardArrowLongEnough(arrow, short)).toBe(false);
    expect(cardArrowLongEnough(arrow, long)).toBe(true);
    expect(cardArrowLongEnough(toPoint, long)).toBe(false);
  });
});

describe("segments", () => {
  const segment = { from: { x: 0, y: 0 }, to: { x: 4, y: 0 } };

  it("centres a short arrow between the facing edges", () => {
    expect(shortArrowBetween(cards.a, cards.b, 1)).toEqual({
      from: { x: 1.5, y: 0.5 },
      to: { x: 2.5, y: 0.5 },
    });
    expect(shortArrowBetween(cards.a, cards.a, 1)).toBeUndefined();
  });

  it("moves a segment to the right of its way when y points down", () => {
    expect(offsetSegment(segment, 1)).toEqual({ from: { x: 0, y: 1 }, to: { x: 4, y: 1 } });
    expect(offsetSegment(segment, 0)).toBe(segment);
    const dot = { from: { x: 1, y: 1 }, to: { x: 1, y: 1 } };
    expect(offsetSegment(dot, 2)).toBe(dot);
  });

  it("splits off the first and last stretch", () => {
    expect(splitSegmentEnds(segment, 1)).toEqual({
      out: { from: { x: 0, y: 0 }, to: { x: 1, y: 0 } },
      in: { from: { x: 3, y: 0 }, to: { x: 4, y: 0 } },
    });
  });

  it("measures the distance to a polyline", () => {
    const line = [
      { x: 0, y: 0 },
      { x: 4, y: 0 },
      { x: 4, y: 4 },
    ];
    expect(distanceToPolyline({ x: 2, y: 1 }, line)).toBe(1);
    expect(distanceToPolyline({ x: 6, y: 2 }, line)).toBe(2);
    expect(distanceToPolyline({ x: -3, y: 4 }, line)).toBe(5);
    expect(distanceToPolyline({ x: 0, y: 0 }, [{ x: 1, y: 1 }])).toBe(Infinity);
  });
});

describe("arrowPath", () => {
  const segment = { from: { x: 0, y: 0 }, to: { x: 10, y: 0 } };

  it("draws the same shape for the same arrow, and another for another seed", () => {
    const one = arrowPath(segment, "arrow-1", 0.1, true, 0);
    expect(arrowPath(segment, "arrow-1", 0.1, true, 0)).toEqual(one);
    expect(arrowPath(segment, "arrow-2", 0.1, true, 0)).not.toEqual(one);
  });

  it("wobbles by draws seeded from the id with FNV-1a", () => {
    // Draws for "arrow-1" worked out by hand from the hash and mixing steps.
    const shape = arrowPath({ from: { x: 0, y: 0 }, to: { x: 30, y: 0 } }, "arrow-1", 1, false, 0);
    expect(shape.control1.y / 1.5).toBeCloseTo(-0.35074113705195487, 12);
    expect(shape.control2.y / 1.5).toBeCloseTo(0.3576825016643852, 12);
  });

  it("bows the curve and keeps the wobble and the head within their bounds", () => {
    const width = 0.1;
    const shape = arrowPath(segment, "s", width, true, 0);
    const wobble = Math.min(0.05 * 10, 2.2 * width);
    for (const control of [shape.control1, shape.control2]) {
      expect(Math.abs(control.y - 0.75)).toBeLessThanOrEqual(wobble / 2);
    }
    expect(shape.control1.x).toBeCloseTo(10 / 3, 12);
    const straight = arrowPath(segment, "s", width, false, 0);
    expect(Math.abs(straight.control1.y)).toBeLessThanOrEqual(wobble / 2);
    for (const end of shape.head) {
      expect(Math.hypot(end.x - 10, end.y)).toBeCloseTo(4.2 * width, 12);
      expect(end.x).toBeLessThan(10);
    }
    expect(shape.head[0].y).not.toBeCloseTo(shape.head[1].y, 3);
  });

  it("keeps the head within 0.45 of the length and at least the given minimum", () => {
    const short = arrowPath({ from: { x: 0, y: 0 }, to: { x: 1, y: 0 } }, "s", 1, false, 0);
    expect(Math.hypot(short.head[0].x - 1, short.head[0].y)).toBeCloseTo(0.45, 12);
    const long = arrowPath(segment, "s", 0.01, false, 2);
    expect(Math.hypot(long.head[0].x - 10, long.head[0].y)).toBeCloseTo(2, 12);
  });

  it("draws a segment of length 0 without numbers that are not finite", () => {
    const shape = arrowPath({ from: { x: 1, y: 1 }, to: { x: 1, y: 1 } }, "s", 0.1, true, 0);
    const numbers = [shape.from, shape.control1, shape.control2, shape.to, ...shape.head].flatMap(
      (p) => [p.x, p.y],
    );
    expect(numbers.every(Number.isFinite)).toBe(true);
  });

  it("samples its curve from end to end", () => {
    const points = bezierPoints(arrowPath(segment, "s", 0.1, true, 0), 4);
    expect(points).toHaveLength(5);
    expect(points[0]).toEqual(segment.from);
    expect(points[4].x).toBeCloseTo(10, 12);
    expect(points[4].y).toBeCloseTo(0, 12);
  });
});
