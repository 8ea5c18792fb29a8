import { describe, expect, it } from "vitest";
import type { Card, CardUnit } from "../../model/card";
import { makeCard } from "../../model/testCards";
import { uniformUnitLabel } from "../../model/units";
import {
  moreText,
  moreTooltip,
  pageCountOf,
  pageFromEntry,
  planUnitList,
  trackerReadout,
  unitGridFor,
} from "./trackerText";

const units = (titles: string[], fields: Partial<CardUnit> = {}): CardUnit[] =>
  titles.map((title, i) => ({ id: `u${i}`, title, hours: 1, done: false, ...fields }));

const book = (fields: Partial<Card> = {}) =>
  makeCard({
    type: "book",
    estimate: { kind: "derived", basis: { measure: "pages", count: 320 } },
    source: { kind: "book", pages: 200 },
    ...fields,
  });

describe("pageCountOf", () => {
  it.each([
    ["a page-measured estimate", book(), 320],
    ["a book source without one", book({ estimate: { kind: "manual" } }), 200],
    [
      "a word-measured article",
      makeCard({ estimate: { kind: "derived", basis: { measure: "words", count: 900 } } }),
      undefined,
    ],
  ])("reads %s", (_name, card, pages) => {
    expect(pageCountOf(card)).toBe(pages);
  });
});

describe("pageFromEntry", () => {
  it.each([
    ["160", 160],
    ["400", 320],
    ["-3", 0],
    ["12.6", 13],
    ["", undefined],
    ["  ", undefined],
    ["ten", undefined],
    ["Infinity", undefined],
  ])("%j of 320 pages", (entry, page) => {
    expect(pageFromEntry(entry, 320)).toBe(page);
  });
});

describe("trackerReadout", () => {
  it.each([
    [
      "pages",
      book(),
      0.5,
      "position",
      320,
      { summary: "", page: 160, sliderValueText: "Page 160 of 320, 50%" },
    ],
    [
      "units",
      makeCard({ units: [...units(["a"]), ...units(["b"], { done: true })] }),
      0.5,
      "units",
      undefined,
      { summary: "1 of 2 completed", barLabel: "Units completed" },
    ],
    ["done, not yet", makeCard(), 0, "done", undefined, { summary: "", barLabel: "Progress" }],
    [
      "done",
      makeCard({ progress: 1 }),
      1,
      "done",
      undefined,
      { summary: "Done", barLabel: "Done" },
    ],
    [
      "a plain position",
      makeCard({ progress: 0.25 }),
      0.25,
      "position",
      undefined,
      { summary: "", sliderValueText: "25%, 25%", barLabel: "Played" },
    ],
    [
      "a media position",
      makeCard({
        progress: 0.5,
        estimate: { kind: "derived", basis: { measure: "duration", seconds: 3600 } },
      }),
      0.5,
      "position",
      undefined,
      { summary: "30:00 of 1:00:00", sliderLabel: "Position" },
    ],
  ] as const)("says what a tracker of %s shows", (_name, card, fraction, mode, pages, expected) => {
    expect(trackerReadout(card, fraction, mode, pages)).toMatchObject(expected);
  });
});

describe("planUnitList", () => {
  it("shows numbers in a grid and names bare-number boxes as units", () => {
    const numbers = units(Array.from({ length: 12 }, (_, i) => String(i + 1)));
    const plan = planUnitList(numbers, uniformUnitLabel(numbers));
    expect(plan.rows[2]).toMatchObject({ boxLabel: "Unit 3", title: "3", hours: "1h" });
  });

  it("labels chapter boxes by their whole title and shows the number in the grid", () => {
    const chapters = units(Array.from({ length: 12 }, (_, i) => `Chapter ${i + 1}`));
    const plan = planUnitList(chapters, uniformUnitLabel(chapters));
    expect(plan.rows[11]).toMatchObject({ boxLabel: "Chapter 12", title: "12" });
  });

  it("shows whole titles in a list and gives each section one heading over its units", () => {
    const list: CardUnit[] = [
      { id: "a", title: "Intro", hours: 0.5, done: false, section: "Season 1" },
      { id: "b", title: "Pilot", hours: 1, done: false, section: "Season 1" },
      { id: "c", title: "Finale", hours: 1, done: false, section: "Season 2" },
      { id: "d", title: "Extras", hours: 0.25, done: false },
    ];
    const plan = planUnitList(list, uniformUnitLabel(list));
    expect(plan.rows.map((row) => row.title)).toEqual(["Intro", "Pilot", "Finale", "Extras"]);
    expect(plan.headings).toEqual([
      { section: "Season 1", from: 0, to: 1 },
      { section: "Season 2", from: 2, to: 2 },
    ]);
  });
});

describe("unit room", () => {
  it.each([
    // 12 px font: rows are 25.2 px with 3 px gaps; columns 43.2 px.
    [{ widthPx: 200, heightPx: 84 }, false, { columns: 1, rows: 3 }],
    [{ widthPx: 200, heightPx: 81 }, false, { columns: 1, rows: 2 }],
    [{ widthPx: 200, heightPx: 84 }, true, { columns: 4, rows: 3 }],
  ])("fits %o (grid %s)", (room, grid, expected) => {
    expect(unitGridFor(room, 12, grid)).toEqual(expected);
  });

  it("names the hidden units", () => {
    expect([moreText(8, false), moreText(8, true)]).toEqual(["8 more", "+8"]);
    expect([moreTooltip(1), moreTooltip(3)]).toEqual([
      "1 more unit in the full view",
      "3 more units in the full view",
    ]);
  });
});
