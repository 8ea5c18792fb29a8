import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { CardUnit } from "./card";
import { parseUnitLines } from "./unitLines";
import {
  formatUnitLines,
  uniformUnitLabel,
  unitCountText,
  unitNumberText,
  unitsDoneStatus,
  unitsDoneText,
  unitsFromText,
  unitsPluralName,
  unitsSummary,
} from "./units";
import { makeCard } from "./testCards";

const unit = (title: string, hours = 1, section?: string): CardUnit => ({
  id: `u-${title}`,
  title,
  hours,
  done: false,
  ...(section === undefined ? {} : { section }),
});
const lectures = (n: number, hours = 0.75) =>
  Array.from({ length: n }, (_, i) => unit(`Lecture ${i + 1}`, hours));

describe("unitsFromText", () => {
  const card = makeCard({ id: "c9", hours: 10 });
  const partsOf = (text: string) => unitsFromText(card, parseUnitLines(text));

  it.each([
    ["A 2h\nB\nC", [2, 4, 4], 10],
    ["A 12h\nB", [12, 0.5], 10],
    ["A 2h\nB 3h", [2, 3], 5],
    ["A\nB", [5, 5], 10],
    ["A 0m\nB 0 min", [0, 0], 1 / 12],
  ])("%j gives parts of %j hours and a card of %d", (text, hours, cardHours) => {
    const result = partsOf(text);
    expect(result.units.map((u) => u.hours)).toEqual(hours);
    expect(result.hours).toBeCloseTo(cardHours, 10);
  });

  it("gives fresh ids that begin with the card's id and position, none done", () => {
    const first = partsOf("Season 1:\nA\nB");
    const again = partsOf("Season 1:\nA\nB");
    expect(first.units[0].id).toMatch(/^c9-u1-[0-9a-z]{19}$/);
    expect(first.units[1].id).toMatch(/^c9-u2-/);
    expect(first.units[0].id).not.toBe(again.units[0].id);
    expect(first.units.every((u) => !u.done && u.section === "Season 1")).toBe(true);
  });
});

describe("unitsSummary", () => {
  it.each([
    ["", 3, ""],
    ["Intro", 3, "1 unit"],
    ["A\nB\nC", 3, "3 units · 1h each"],
    ["A 1h\nB 2h", 3, "2 units · 3h total"],
    [
      "Season 1:\nEp 1-6 45m\nSeason 2:\nEp 1-6 45m",
      3,
      "12 units in 2 sections · 45m each · 9h total",
    ],
    ["Season 1:\nA\nB", 2, "2 units · 1h each"],
  ])("unitsSummary(%j, %d) is %j", (text, hours, summary) => {
    expect(unitsSummary(text, hours)).toBe(summary);
  });
});

describe("formatUnitLines", () => {
  it.each([
    [lectures(12), "Lecture 1-12"],
    [[unit("Part 1"), unit("Part 2")], "Part 1\nPart 2"],
    [
      [unit("Part 1"), unit("Part 01"), unit("Part 2"), unit("Part 3"), unit("Part 4")],
      "Part 1\nPart 01\nPart 2-4",
    ],
    [[unit("5"), unit("6"), unit("7")], "5-7"],
    [[unit("Ep 1"), unit("Ep 2"), unit("Ep 3", 2)], "Ep 1\nEp 2\nEp 3"],
    [
      [unit("Ep 1", 1, "S1"), unit("Ep 2", 1, "S1"), unit("Ep 3", 1, "S2"), unit("Intro", 1, "S2")],
      "S1:\nEp 1\nEp 2\nS2:\nEp 3\nIntro",
    ],
    [[unit("Ep 1"), unit("Ep 2"), unit("Ep 4"), unit("Ep 5"), unit("Ep 6")], "Ep 1\nEp 2\nEp 4-6"],
  ])("writes %j as %j", (units, text) => {
    expect(formatUnitLines(units)).toBe(text);
  });

  it("writes parts back as lines that read as the same parts", () => {
    const word = fc.stringMatching(/^[a-z]{1,6}$/);
    const title = fc.oneof(
      word,
      fc.tuple(word, fc.integer({ min: 1, max: 30 })).map(([w, n]) => `${w} ${n}`),
    );
    const run = fc
      .tuple(word, fc.integer({ min: 1, max: 20 }), fc.integer({ min: 1, max: 6 }))
      .map(([w, first, n]) => Array.from({ length: n }, (_, i) => `${w} ${first + i}`));
    const group = fc.tuple(
      fc.option(
        word.map((w) => `Sec ${w}`),
        { nil: undefined },
      ),
      fc.array(
        fc.oneof(
          title.map((t) => [t]),
          run,
        ),
        { minLength: 2, maxLength: 5 },
      ),
    );
    fc.assert(
      fc.property(fc.array(group, { minLength: 1, maxLength: 4 }), (groups) => {
        const units = groups.flatMap(([section, titles]) =>
          titles.flat().map((t) => unit(t, 1, section)),
        );
        const read = parseUnitLines(formatUnitLines(units));
        const expectedSections = units.map((_, i) => {
          // A part after a sectioned part stays under that heading: lines cannot leave one.
          const earlier = units
            .slice(0, i + 1)
            .reverse()
            .find((x) => x.section !== undefined);
          return earlier?.section;
        });
        expect(read.map((line) => line.title)).toEqual(units.map((u) => u.title));
        expect(read.map((line) => line.section)).toEqual(expectedSections);
      }),
    );
  });
});

describe("labels of a list of parts", () => {
  it.each([
    [lectures(12), "Lecture", "lectures"],
    [[unit("Part II 4"), unit("Part II 5")], "Part II", undefined],
    [[unit("7."), unit("8")], "", undefined],
    [[unit("Season 1"), unit("Season 2")], "Season", undefined],
    [[unit("Lecture 1"), unit("Lecture 2", 2)], undefined, undefined],
    [[unit("Lecture 1"), unit("Lesson 2")], undefined, undefined],
    [[unit("Lecture 1")], undefined, undefined],
    [[unit("Intro"), unit("Intro")], undefined, undefined],
  ])("%j has the label %j and the plural %j", (units, label, plural) => {
    expect(uniformUnitLabel(units)).toBe(label);
    expect(unitsPluralName(units)).toBe(plural);
  });

  it("allows half a minute of difference in hours", () => {
    expect(uniformUnitLabel([unit("Ep 1", 1), unit("Ep 2", 1 + 0.4 / 60)])).toBe("Ep");
    expect(uniformUnitLabel([unit("Ep 1", 1), unit("Ep 2", 1 + 0.6 / 60)])).toBeUndefined();
  });

  it.each([
    ["Lecture", 12, "12 lectures"],
    ["Season", 3, "Season × 3"],
    ["", 4, "4 units"],
    [undefined, 1, "1 unit"],
    ["CLASS", 2, "2 classes"],
    ["constructor", 2, "constructor × 2"],
  ])("unitCountText(%j, %d) is %j", (label, count, text) => {
    expect(unitCountText(label, count)).toBe(text);
  });

  it("counts done parts", () => {
    expect(unitsDoneText(lectures(12), 3)).toBe("3 of 12 lectures");
    expect(unitsDoneStatus(lectures(12), 3)).toBe("3 of 12 lectures done");
    const mixed = [unit("A"), unit("B"), unit("C")];
    expect(unitsDoneText(mixed, 1)).toBe("1 of 3 units");
    expect(unitsDoneStatus(mixed, 1)).toBe("1 of 3 done");
  });

  it.each([
    ["Lecture 3", "3"],
    ["7.", "7"],
    ["Intro", "Intro"],
    ["Part 2b", "Part 2b"],
  ])("unitNumberText(%j) is %j", (title, text) => {
    expect(unitNumberText(title)).toBe(text);
  });
});
