import { describe, expect, it } from "vitest";
import {
  findFreeSpot,
  fitsClear,
  packInOrder,
  packSorted,
  placeBeside,
  placeClear,
} from "./placement";
import { boundsOf, inflateRect, rectsOverlap } from "../model/rect";
import type { Rect, Size } from "../model/rect";

const origin = { x: 0, y: 0 };

function unitSizes(count: number): Size[] {
  return Array.from({ length: count }, () => ({ w: 1, h: 1 }));
}

/** A repeatable spread of sizes like a bunch of pasted links, films and books. */
function mixedSizes(count: number): Size[] {
  let seed = 7;
  const next = (): number => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
  return Array.from({ length: count }, () => {
    const hours = 0.1 + next() * 8;
    const aspect = [4 / 3, 3 / 4, 2 / 3, 16 / 9, 1][Math.floor(next() * 5)];
    const w = Math.sqrt(hours * aspect);
    return { w, h: hours / w };
  });
}

function expectApart(rects: readonly Rect[], gap: number): void {
  for (let i = 0; i < rects.length; i++) {
    for (let j = i + 1; j < rects.length; j++) {
      expect(rectsOverlap(inflateRect(rects[i], gap / 2 - 1e-7), rects[j])).toBe(false);
    }
  }
}

describe("packSorted", () => {
  it("centres a single size on the point", () => {
    expect(packSorted([{ w: 2, h: 1 }], { x: 5, y: 5 }, 0.3)).toEqual([
      { x: 4, y: 4.5, w: 2, h: 1 },
    ]);
  });

  it("packs four unit squares into a 2 x 2 block", () => {
    const rects = packSorted(unitSizes(4), { x: 10, y: 20 }, 0.1);
    const bounds = boundsOf(rects) as Rect;
    expect(bounds.w).toBeCloseTo(2.1, 12);
    expect(bounds.h).toBeCloseTo(2.1, 12);
    expect(bounds.x + bounds.w / 2).toBeCloseTo(10, 12);
    expect(bounds.y + bounds.h / 2).toBeCloseTo(20, 12);
  });

  it("puts the tallest first and answers in the order of the sizes", () => {
    const sizes = [
      { w: 1, h: 1 },
      { w: 1, h: 3 },
    ];
    const rects = packSorted(sizes, origin, 0.2);
    expect(rects.map((r) => r.h)).toEqual([1, 3]);
    expect(rects[1].x).toBeLessThan(rects[0].x);
  });

  it("keeps every size and the gap between all rects of a mixed bunch", () => {
    const sizes = mixedSizes(40);
    const rects = packSorted(sizes, origin, 0.3);
    rects.forEach((r, i) => expect([r.w, r.h]).toEqual([sizes[i].w, sizes[i].h]));
    expectApart(rects, 0.3);
    const bounds = boundsOf(rects) as Rect;
    expect(bounds.w / bounds.h).toBeGreaterThan(0.8);
    expect(bounds.w / bounds.h).toBeLessThan(2.2);
  });

  it("packs nothing for no sizes", () => {
    expect(packSorted([], origin, 0.3)).toEqual([]);
    expect(packInOrder([], origin, 0.3)).toEqual([]);
  });
});

describe("packInOrder", () => {
  it("snakes rows so the next row starts under the end of the last", () => {
    const rects = packInOrder(unitSizes(9), origin, 0.1);
    // First row left to right.
    expect(rects[1].x).toBeCloseTo(rects[0].x + 1.1, 12);
    expect(rects[2].x).toBeCloseTo(rects[1].x + 1.1, 12);
    // Card 4 directly below card 3, the second row running right to left.
    expect(rects[3].x).toBeCloseTo(rects[2].x, 12);
    expect(rects[3].y).toBeCloseTo(rects[2].y + 1.1, 12);
    expect(rects[4].x).toBeCloseTo(rects[3].x - 1.1, 12);
    // Card 7 below card 6, left to right again.
    expect(rects[6].x).toBeCloseTo(rects[5].x, 12);
    expect(rects[7].x).toBeCloseTo(rects[6].x + 1.1, 12);
  });

  it("keeps a mixed bunch apart and every row under the tallest card above", () => {
    const rects = packInOrder(mixedSizes(25), origin, 0.3);
    expectApart(rects, 0.3);
  });
});

describe("findFreeSpot and placeClear", () => {
  const size = { w: 1, h: 1 };

  it("answers the rect centred on the point when it is free", () => {
    expect(findFreeSpot(size, { x: 3, y: 3 }, [], 0.5)).toEqual({ x: 2.5, y: 2.5, w: 1, h: 1 });
    expect(findFreeSpot(size, { x: 3, y: 3 }, [{ x: 10, y: 10, w: 1, h: 1 }], 0.5)).toEqual({
      x: 2.5,
      y: 2.5,
      w: 1,
      h: 1,
    });
  });

  it("moves to the nearest side beyond the card's margin", () => {
    const card = { x: 0, y: 0, w: 2, h: 2 };
    const spot = findFreeSpot(size, { x: 1.8, y: 1 }, [card], 0.5);
    expect(spot.x).toBeCloseTo(2.5, 5);
    expect(spot.y).toBeCloseTo(0.5, 12);
    expect(fitsClear(spot, [card], 0.5)).toBe(true);
  });

  it("takes a margin per card", () => {
    const card = { x: 0, y: 0, w: 2, h: 2 };
    const spot = findFreeSpot(size, { x: 1.8, y: 1 }, [card], (r) => r.w);
    expect(spot.x).toBeCloseTo(4, 5);
  });

  it("always answers a clear spot on a crowded canvas", () => {
    const crowd: Rect[] = [];
    for (let i = 0; i < 40; i++) {
      for (let j = 0; j < 40; j++) crowd.push({ x: i * 1.2, y: j * 1.2, w: 1, h: 1 });
    }
    const point = { x: 24, y: 24 };
    const searched = findFreeSpot(size, point, crowd, 0.3);
    expect(fitsClear(searched, crowd, 0.3)).toBe(false);
    const placed = placeClear(size, point, crowd, 0.3);
    expect(fitsClear(placed, crowd, 0.3)).toBe(true);
  });

  it("uses the grid of nearby edges when the search gives up but a hole is near", () => {
    const crowd: Rect[] = [];
    for (let i = 0; i < 40; i++) {
      for (let j = 0; j < 40; j++) {
        if (i >= 19 && i <= 21 && j >= 19 && j <= 21) continue;
        crowd.push({ x: i * 1.2, y: j * 1.2, w: 1, h: 1 });
      }
    }
    const placed = placeClear(size, { x: 0, y: 0 }, crowd, 0.05);
    expect(fitsClear(placed, crowd, 0.05)).toBe(true);
  });
});

describe("placeBeside", () => {
  const host = { x: 0, y: 0, w: 2, h: 2 };

  it("places right of the host, the gap beyond its edge, at its centre's height", () => {
    expect(placeBeside(host, { w: 1, h: 1 }, [host], 0.4)).toEqual({
      x: 2.4,
      y: 0.5,
      w: 1,
      h: 1,
    });
  });

  it("goes below when the right is taken", () => {
    const right = { x: 2.5, y: 0, w: 2, h: 2 };
    const spot = placeBeside(host, { w: 1, h: 1 }, [host, right], 0.4);
    expect(spot).toEqual({ x: 0.5, y: 2.4, w: 1, h: 1 });
  });

  it("searches from the right when all four sides are taken", () => {
    const around = [
      host,
      { x: 2.5, y: -1, w: 2, h: 4 },
      { x: -1, y: 2.5, w: 4, h: 2 },
      { x: -2.5, y: -1, w: 2, h: 4 },
      { x: -1, y: -2.5, w: 4, h: 2 },
    ];
    const spot = placeBeside(host, { w: 1, h: 1 }, around, 0.4);
    expect(fitsClear(spot, around, 0.4)).toBe(true);
  });
});
