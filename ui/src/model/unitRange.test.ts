import { describe, expect, it } from "vitest";
import type { CardUnit } from "./card";
import { visibleUnitRange } from "./unitRange";

function parts(count: number, done = 0, section?: (i: number) => string | undefined): CardUnit[] {
  return Array.from({ length: count }, (_, i) => {
    const unit: CardUnit = { id: `u${i}`, title: `${i + 1}`, hours: 1, done: i < done };
    const name = section?.(i);
    if (name !== undefined) unit.section = name;
    return unit;
  });
}

describe("visibleUnitRange", () => {
  it.each([
    ["all fit", parts(4), 2, 2, { start: 0, end: 4, hidden: 0 }],
    ["30 undone in one column", parts(30), 1, 5, { start: 0, end: 4, hidden: 26 }],
    ["20 of 30 done in one column", parts(30, 20), 1, 5, { start: 17, end: 21, hidden: 26 }],
    ["20 of 30 done in three columns", parts(30, 20), 3, 3, { start: 15, end: 23, hidden: 22 }],
    ["all done", parts(30, 30), 1, 5, { start: 0, end: 4, hidden: 26 }],
    ["no rows", parts(3), 2, 0, { start: 0, end: 0, hidden: 3 }],
    ["no parts", parts(0), 2, 0, { start: 0, end: 0, hidden: 0 }],
    ["fractional grid", parts(30), 1.9, 5.7, { start: 0, end: 4, hidden: 26 }],
  ])("%s", (_, units, columns, rows, window) => {
    expect(visibleUnitRange(units, columns, rows)).toEqual(window);
  });

  it("counts a row for each section heading", () => {
    const units = parts(10, 6, (i) => (i < 5 ? "One" : "Two"));
    // Part 6 is the first not done; the window reaches back over the heading of section Two
    // to show part 5 of One: heading, part 4, heading, parts 5 and 6, marker.
    expect(visibleUnitRange(units, 1, 6)).toEqual({ start: 4, end: 7, hidden: 7 });
    expect(visibleUnitRange(units, 2, 3)).toEqual({ start: 5, end: 8, hidden: 7 });
  });

  it("keeps the first part not done in view", () => {
    for (let done = 0; done < 40; done++) {
      const { start, end } = visibleUnitRange(parts(40, done), 3, 4);
      expect(start).toBeLessThanOrEqual(done);
      expect(end).toBeGreaterThan(done);
    }
  });
});
