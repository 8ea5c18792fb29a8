import { describe, expect, it } from "vitest";
import type { Basis } from "./card";
import { unitsFromMarks } from "./unitMarks";
import type { UnitMark } from "./unitMarks";

/** One word a position: a span's basis is its word count. */
const words = (from: number, to: number): Basis => ({ measure: "words", count: to - from });

describe("unitsFromMarks", () => {
  it("makes one part a mark, each spanning to the next mark or the end", () => {
    const marks: UnitMark[] = [
      { title: " One ", start: 100 },
      { title: "Two", start: 300, section: "Part I" },
    ];
    expect(unitsFromMarks(marks, 1000, words)).toEqual([
      { title: "One", basis: { measure: "words", count: 200 } },
      { title: "Two", basis: { measure: "words", count: 700 }, section: "Part I" },
    ]);
  });

  it("sorts marks, keeps the first of equal starts and drops those outside the material", () => {
    const marks: UnitMark[] = [
      { title: "Late", start: 500 },
      { title: "Early", start: 0 },
      { title: "Twin", start: 500 },
      { title: "Outside", start: 1000 },
      { title: "Negative", start: -1 },
      { title: "Broken", start: NaN },
    ];
    expect(unitsFromMarks(marks, 1000, words).map((p) => p.title)).toEqual(["Early", "Late"]);
  });

  it("carries small or unmeasured spans into the next part and drops a small last one", () => {
    const marks: UnitMark[] = [
      { title: "Tiny", start: 0 },
      { title: "Big", start: 10 },
      { title: "Unknown", start: 200 },
      { title: "", start: 300 },
      { title: "End", start: 980 },
    ];
    const measure = (from: number, to: number) => (to === 300 ? undefined : words(from, to));
    expect(unitsFromMarks(marks, 1000, measure)).toEqual([
      { title: "Big", basis: { measure: "words", count: 200 } },
      { title: "Unit 2", basis: { measure: "words", count: 780 } },
    ]);
  });

  it.each([
    [{ measure: "pages", count: 0.5 } as Basis, 0],
    [{ measure: "pages", count: 1 } as Basis, 1],
    [{ measure: "duration", seconds: 0 } as Basis, 0],
    [{ measure: "duration", seconds: 1 } as Basis, 1],
    [{ measure: "words", count: 39 } as Basis, 0],
  ])("a span of %j makes %d parts", (basis, count) => {
    expect(unitsFromMarks([{ title: "A", start: 0 }], 10, () => basis)).toHaveLength(count);
  });
});
