import { describe, expect, it } from "vitest";
import { allowedLinkAddress, linkBoxOf } from "../documentProcess/linkBoxes";
import {
  maxColumnPx,
  maxNearPages,
  nearPages,
  PageColumn,
  pageAtLine,
  pdfPageGapPx,
  ScrollMap,
} from "./pdfLayout";

describe("PDF layout", () => {
  it.each([
    ["https://example.org/a", true],
    ["http://example.org", true],
    ["mailto:someone@example.org", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not an address", false],
    [42, false],
  ])("lets %s open outside the app: %s", (address, allowed) => {
    expect(allowedLinkAddress(address) !== undefined).toBe(allowed);
  });

  // A 200 × 100 pt page whose coordinates start at the bottom left, as PDF's do.
  const flip = (x: number, y: number) => [x, 100 - y];

  it("measures a link's box from the page's top-left corner", () => {
    expect(linkBoxOf([20, 70, 120, 90], flip, 200, 100)).toEqual({
      x: 0.1,
      y: 0.1,
      w: 0.5,
      h: 0.2,
    });
  });

  it.each([[[1, 2, 3]], [[1, 2, 3, "4"]], [[0, 0, Number.NaN, 1]], ["box"]])(
    "skips the malformed rectangle %j",
    (rect) => {
      expect(linkBoxOf(rect, flip, 200, 100)).toBeUndefined();
    },
  );

  it("finds the page whose top is the last at or above the line", () => {
    const tops = [0, 812, 1624];
    const topOf = (i: number) => tops[i]!;
    expect(pageAtLine(3, topOf, 400)).toBe(1);
    expect(pageAtLine(3, topOf, 812)).toBe(2);
    expect(pageAtLine(3, topOf, 9000)).toBe(3);
    expect(pageAtLine(3, topOf, -5)).toBe(1);
  });
});

describe("the column of pages", () => {
  // Pages 100 px wide in the first page's shape (twice as tall as wide) unless told otherwise.
  const columnOf = (count: number, shapes: Record<number, number> = {}) => {
    const column = new PageColumn(count, 2);
    column.setWidth(100);
    for (const [index, ratio] of Object.entries(shapes)) column.setRatio(Number(index), ratio);
    return column;
  };
  const gap = pdfPageGapPx;

  it.each([
    ["pages all of the first page's shape", {}, [0, 200 + gap, 400 + 2 * gap, 600 + 3 * gap]],
    ["a square second page", { 1: 1 }, [0, 200 + gap, 300 + 2 * gap, 500 + 3 * gap]],
    ["a square second and a long third", { 1: 1, 2: 5 }, [0, 212, 324, 836]],
    ["a page given the first's shape again", { 1: 2 }, [0, 212, 424, 636]],
  ])("lays out %s one under another", (_, shapes, tops) => {
    const column = columnOf(4, shapes);
    expect([0, 1, 2, 3].map((index) => column.topOf(index))).toEqual(tops);
    expect(column.heightPx).toBe(tops[3]! + column.heightOf(3));
  });

  it("follows its width, and refuses shapes that are none", () => {
    const column = columnOf(3, { 1: 1 });
    column.setWidth(50);
    expect([0, 1, 2].map((index) => column.topOf(index))).toEqual([0, 112, 174]);
    for (const ratio of [0, -1, Number.NaN, Infinity])
      expect(column.setRatio(2, ratio)).toBe(false);
    expect(column.setRatio(7, 1)).toBe(false);
    expect(column.setRatio(1, 1)).toBe(false);
    expect(column.heightPx).toBe(174 + 100);
  });

  it("finds the page at a place, a gap counting with the page above it", () => {
    const column = columnOf(3);
    expect([-50, 0, 199, 205, 212, 423, 424, 5000].map((y) => column.indexAt(y))).toEqual([
      0, 0, 0, 0, 1, 1, 2, 2,
    ]);
  });

  it("keeps tops right as shapes change in any order, over many pages", () => {
    const count = 5000;
    const column = columnOf(count);
    const ratios = Array.from({ length: count }, () => 2);
    for (let step = 0; step < 500; step++) {
      const index = (step * 7919) % count;
      const ratio = 0.5 + ((step * 31) % 40) / 10;
      column.setRatio(index, ratio);
      ratios[index] = ratio;
    }
    let top = 0;
    for (let index = 0; index < count; index += 97) {
      const expected = ratios.slice(0, index).reduce((sum, ratio) => sum + ratio * 100 + gap, 0);
      top = column.topOf(index);
      expect(top).toBeCloseTo(expected, 6);
      expect(column.indexAt(top + 1)).toBe(index);
    }
  });
});

describe("the pages near the view", () => {
  it.each([
    // [what, pages, first page's height over width, the view's top at page, pages at most]
    ["letter pages", 50_000, 792 / 612, 25_000, 6],
    ["pages ten times as tall", 50_000, 10, 25_000, 3],
    ["slivers 1,440 times as wide", 50_000, 1 / 1440, 25_000, maxNearPages],
    ["letter pages at the start", 50_000, 792 / 612, 0, 3],
    ["letter pages at the end", 50_000, 792 / 612, 49_999, 2],
  ])("are a few around the view for %s of a long document", (_, count, ratio, atPage, most) => {
    const column = new PageColumn(count, ratio);
    column.setWidth(700);
    const viewPx = 800;
    const top = column.topOf(atPage);
    const near = nearPages(column, top, viewPx)!;
    expect(near.last - near.first + 1).toBeLessThanOrEqual(most);
    expect(near.last - near.first + 1).toBeLessThanOrEqual(maxNearPages);
    // The page at the view's middle is among them, and every page the view shows.
    const middle = column.indexAt(top + viewPx / 2);
    expect(near.first).toBeLessThanOrEqual(middle);
    expect(near.last).toBeGreaterThanOrEqual(middle);
    if (most < maxNearPages) {
      expect(near.first).toBeLessThanOrEqual(column.indexAt(top));
      expect(near.last).toBeGreaterThanOrEqual(column.indexAt(top + viewPx));
    }
  });

  it("are none without pages", () => {
    expect(nearPages(new PageColumn(0, 1), 0, 800)).toBeNull();
  });
});

describe("a column scrolled within what a page can lay out", () => {
  it("is scrolled as it is where it fits", () => {
    const map = new ScrollMap(maxColumnPx, 800);
    expect(map.squeezed).toBe(false);
    expect(map.boxPx).toBe(maxColumnPx);
    for (const place of [-30, 0, 1234.5, maxColumnPx]) {
      expect(map.virtualOf(place)).toBe(place);
      expect(map.realOf(place)).toBe(place);
    }
  });

  it("maps its first and last views onto the range's, in proportion between, and moves with the range past them", () => {
    const columnPx = 3 * maxColumnPx;
    const viewPx = 800;
    const map = new ScrollMap(columnPx, viewPx);
    const lastView = maxColumnPx - viewPx;
    expect(map.boxPx).toBe(maxColumnPx);
    expect(map.squeezed).toBe(true);
    expect(map.virtualOf(0)).toBe(0);
    expect(map.virtualOf(lastView)).toBeCloseTo(columnPx - viewPx, 3);
    expect(map.virtualOf(lastView / 2)).toBeCloseTo((columnPx - viewPx) / 2, 3);
    // The padding above and below the box scrolls one for one.
    expect(map.virtualOf(-20)).toBe(-20);
    expect(map.virtualOf(lastView + 20)).toBeCloseTo(columnPx - viewPx + 20, 3);
    for (const real of [-20, 0, 1, 5_000_000, lastView, lastView + 20]) {
      expect(map.realOf(map.virtualOf(real))).toBeCloseTo(real, 3);
    }
  });
});
