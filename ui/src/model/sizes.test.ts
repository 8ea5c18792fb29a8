import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { cardKinds } from "./card";
import { aspectForKind, centeredRect, rectHours, sizeForHours } from "./sizes";

describe("sizes of cards", () => {
  it.each([
    ["task", 4 / 3],
    ["article", 4 / 3],
    ["course", 4 / 3],
    ["document", 3 / 4],
    ["book", 2 / 3],
    ["film", 2 / 3],
    ["series", 2 / 3],
    ["video", 16 / 9],
    ["playlist", 16 / 9],
    ["podcast", 1],
    ["audio", 1],
    ["note", 4 / 3],
    ["anything", 4 / 3],
  ])("a %s card has the aspect %d", (kind, aspect) => {
    expect(aspectForKind(kind)).toBeCloseTo(aspect, 12);
    const size = sizeForHours(3, aspectForKind(kind));
    expect(size.w * size.h).toBeCloseTo(3, 12);
    expect(size.w / size.h).toBeCloseTo(aspect, 12);
  });

  it("sizes one hour at 4/3 as about 1.1547 × 0.8660", () => {
    const size = sizeForHours(1);
    expect(size.w).toBeCloseTo(1.1547, 4);
    expect(size.h).toBeCloseTo(0.866, 4);
  });

  it.each([0, -2, NaN, Infinity, -Infinity])("sizes %d hours as the smallest card", (hours) => {
    const size = sizeForHours(hours, 2 / 3);
    expect(size.w * size.h).toBeCloseTo(1 / 12, 12);
  });

  it("falls back to 4/3 for an aspect that is not a positive number", () => {
    expect(sizeForHours(1, 0)).toEqual(sizeForHours(1));
    expect(sizeForHours(1, NaN)).toEqual(sizeForHours(1));
  });

  it("keeps area equal to hours for every kind", () => {
    fc.assert(
      fc.property(
        fc.double({ min: 1 / 12, max: 10_000, noNaN: true }),
        fc.constantFrom(...cardKinds),
        (hours, kind) => {
          const size = sizeForHours(hours, aspectForKind(kind));
          expect(rectHours({ x: 0, y: 0, ...size }) / hours).toBeCloseTo(1, 9);
        },
      ),
    );
  });

  it("reads hours from a rectangle, never below the smallest card", () => {
    expect(rectHours({ x: 5, y: 5, w: 2, h: 3 })).toBe(6);
    expect(rectHours({ x: 0, y: 0, w: 0.1, h: 0.1 })).toBe(1 / 12);
  });

  it("resizes about the centre", () => {
    expect(centeredRect({ x: 0, y: 0, w: 4, h: 2 }, { w: 2, h: 4 })).toEqual({
      x: 1,
      y: -1,
      w: 2,
      h: 4,
    });
  });
});
