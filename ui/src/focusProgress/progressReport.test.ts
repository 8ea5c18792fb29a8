import { describe, expect, it } from "vitest";
import type { Card } from "../model/card";
import { makeCard } from "../model/testCards";
import type { ProgressLine } from "../tracking/progressLog";
import {
  addDays,
  buildProgressReport,
  placeTotals,
  weekSpan,
  weekStartOf,
  type CanvasHistory,
  type ReportLine,
} from "./progressReport";

// Local weeks are checked in a zone east of UTC with summer time; set before any time below
// is made, as the tables are built when the file loads.
process.env.TZ = "Europe/Berlin";

/** A local wall-clock time in the test's zone. */
const local = (y: number, m: number, d: number, h = 12, min = 0) =>
  new Date(y, m - 1, d, h, min).getTime();
const iso = (time: number) => new Date(time).toISOString();

function line(cardId: string, at: number, fill: number, hours = 4): ProgressLine {
  return { at: iso(at), cardId, fill, doneHours: fill * hours, title: `T ${cardId}`, type: "book" };
}

function canvas(fields: Partial<CanvasHistory>): CanvasHistory {
  return { id: "c1", title: "Reading", cards: [], archived: [], groups: [], events: [], ...fields };
}

const oldCard = (id: string, fields: Partial<Card> = {}) =>
  makeCard({
    id,
    title: `Card ${id}`,
    type: "book",
    hours: 4,
    createdAt: iso(local(2025, 1, 1)),
    ...fields,
  });

describe("local weeks", () => {
  it.each([
    [
      "a Sunday evening belongs to the week begun six days earlier",
      local(2026, 3, 8, 23, 59),
      local(2026, 3, 2, 0),
    ],
    [
      "Monday just after midnight opens its own week",
      local(2026, 3, 9, 0, 30),
      local(2026, 3, 9, 0),
    ],
    ["a week across the new year starts in December", local(2026, 1, 1), local(2025, 12, 29, 0)],
    ["the Sunday summer time begins", local(2026, 3, 29, 23), local(2026, 3, 23, 0)],
    ["the Sunday summer time ends", local(2026, 10, 25, 23), local(2026, 10, 19, 0)],
    ["a week across two months", local(2026, 4, 2), local(2026, 3, 30, 0)],
  ])("%s", (_, time, start) => {
    expect(weekStartOf(time).getTime()).toBe(start);
  });

  it("steps days in the local calendar across summer time changes", () => {
    expect(addDays(local(2026, 3, 23, 0), 7).getTime()).toBe(local(2026, 3, 30, 0));
    expect(addDays(local(2026, 10, 19, 0), 7).getTime()).toBe(local(2026, 10, 26, 0));
  });

  it("sets aside from the week's start to now, or to its last millisecond when it is over", () => {
    const start = local(2026, 3, 2, 0);
    const wednesday = local(2026, 3, 4, 15);
    expect(weekSpan(start, wednesday)).toEqual({ from: iso(start), to: iso(wednesday) });
    expect(weekSpan(start, local(2026, 4, 1))).toEqual({
      from: iso(start),
      to: iso(local(2026, 3, 9, 0) - 1),
    });
  });
});

describe("buildProgressReport", () => {
  const now = local(2026, 3, 20, 18); // a Friday

  it("lays out every week of the span oldest first, months by the week's Monday", () => {
    const report = buildProgressReport(
      [canvas({ cards: [oldCard("a")], events: [line("a", local(2025, 12, 30), 0.25)] })],
      {},
      local(2026, 1, 14),
    );
    // The earliest bucket is the card's creation week in January 2025.
    expect(new Date(report.weeks[0].start).getFullYear()).toBe(2024);
    const starts = report.weeks.map((week) => week.start);
    for (let i = 1; i < starts.length; i++)
      expect(starts[i]).toBe(addDays(starts[i - 1], 7).getTime());
    const december = report.months.find((month) => month.year === 2025 && month.month === 11)!;
    // The week of Monday 29 December holds New Year's Eve and belongs to December whole.
    expect(december.weeks.at(-1)!.start).toBe(local(2025, 12, 29, 0));
    expect(december.hours).toBe(1);
    expect(report.weeks.at(-1)!.current).toBe(true);
    expect(report.months.at(-1)!.month).toBe(0);
  });

  it("counts a card reopened and finished again within a week once, as finished", () => {
    const events = [
      line("a", local(2026, 3, 10), 0.9),
      line("a", local(2026, 3, 17), 1),
      line("a", local(2026, 3, 18), 0.8),
      line("a", local(2026, 3, 19), 1),
    ];
    const report = buildProgressReport([canvas({ cards: [oldCard("a")], events })], {}, now);
    const week = report.weeks.at(-1)!;
    expect(week.lines).toHaveLength(1);
    expect(week.lines[0]).toMatchObject({ fromFill: 0.9, toFill: 1, finished: true });
    expect(week.hours).toBeCloseTo(0.4);
    expect(report.finished).toBe(1);
  });

  it("keeps a card finished in one week and set back the next as finished in the month", () => {
    const events = [
      line("a", local(2026, 3, 3), 0.5),
      line("a", local(2026, 3, 10), 1),
      line("a", local(2026, 3, 17), 0.5),
    ];
    const stillDone = buildProgressReport(
      [canvas({ cards: [oldCard("a")], events: events.slice(0, 2) })],
      {},
      now,
    );
    expect(stillDone.months.at(-1)!.lines[0]).toMatchObject({ finished: true, hours: 4 });
    const reopened = buildProgressReport([canvas({ cards: [oldCard("a")], events })], {}, now);
    const march = reopened.months.at(-1)!;
    // The week it went back has no line: work that goes back never lowers a week's hours.
    expect(reopened.weeks.at(-1)!.lines).toEqual([]);
    expect(reopened.weeks.find((w) => w.start === local(2026, 3, 9, 0))!.lines[0].finished).toBe(
      true,
    );
    expect(march.lines[0]).toMatchObject({ finished: true, hours: 4, toFill: 1 });
    expect(march.hours).toBe(4);
  });

  it("shows set-aside work apart, outside the hours and the pace, until it is restored", () => {
    const start = local(2026, 3, 16, 0);
    const span = weekSpan(start, now);
    const work = [line("a", local(2026, 2, 10), 0.25), line("a", local(2026, 3, 17), 0.75)];
    const setAside: ProgressLine = {
      at: iso(local(2026, 3, 18)),
      cardId: "a",
      fill: 0.75,
      doneHours: 3,
      correction: { kind: "set-aside", ...span },
    };
    const history = canvas({ cards: [oldCard("a")], events: [...work, setAside] });
    const before = buildProgressReport([canvas({ ...history, events: work })], {}, now);
    const report = buildProgressReport([history], {}, now);
    const week = report.weeks.at(-1)!;
    expect(week.lines).toEqual([]);
    expect(week.setAside).toHaveLength(1);
    expect(week.setAside[0]).toMatchObject({ hours: 2, froms: [span.from] });
    expect(report.doneHours).toBe(1);
    expect(report.pace!.hoursPerWeek).toBeLessThan(before.pace!.hoursPerWeek);
    const restored: ProgressLine = {
      ...setAside,
      at: iso(local(2026, 3, 19)),
      correction: { kind: "restored", from: span.from },
    };
    const again = buildProgressReport(
      [canvas({ ...history, events: [...history.events, restored] })],
      {},
      now,
    );
    expect(again.weeks.at(-1)!.hours).toBe(2);
    expect(again.pace).toEqual(before.pace);
  });

  it.each([
    [
      "31 May, three months back, rolls 31 February over to 3 March",
      local(2026, 5, 31),
      3,
      local(2026, 3, 2, 0),
    ],
    ["mid-month, twelve months back", local(2026, 3, 20), 12, local(2025, 3, 17, 0)],
  ])("starts a span of months on the week that holds the same day: %s", (_, at, months, first) => {
    const report = buildProgressReport([canvas({})], { months }, at);
    expect(report.weeks[0].start).toBe(first);
    expect(report.weeks.at(-1)!.start).toBe(weekStartOf(at).getTime());
  });

  it("shows only this week for a folder with one new card and no lines", () => {
    const card = oldCard("n", { createdAt: iso(now - 3600_000), hours: 2, type: "film" });
    const report = buildProgressReport([canvas({ cards: [card] })], {}, now);
    expect(report.weeks).toHaveLength(1);
    expect(report.weeks[0].added).toEqual([{ type: "film", count: 1, hours: 2 }]);
    expect(report).toMatchObject({ addedHours: 2, doneHours: 0, leftHours: 2, finished: 0 });
  });

  it("counts nothing left of done cards, one of them played to a whisker short of 1", () => {
    const cards = [
      oldCard("played", { hours: 0.75, progress: 0.99999999999804 }),
      oldCard("ticked", { hours: 2, progress: 1 }),
    ];
    expect(buildProgressReport([canvas({ cards })], {}, now).leftHours).toBe(0);
    const open = [...cards, oldCard("open", { hours: 2, progress: 0.99 })];
    expect(buildProgressReport([canvas({ cards: open })], {}, now).leftHours).toBeCloseTo(0.02, 9);
  });

  it("names lines of archived cards by the card and of deleted cards by their last line", () => {
    const archived = oldCard("ar", { title: "Archived one", createdAt: iso(local(2026, 3, 17)) });
    const events = [
      line("ar", local(2026, 3, 18), 0.5),
      { ...line("gone", local(2026, 3, 17), 0.25), title: "Old title" },
      { ...line("gone", local(2026, 3, 18), 0.5), title: "Last title", type: "not-a-kind" },
    ];
    const report = buildProgressReport([canvas({ archived: [archived], events })], {}, now);
    const byCard = new Map(report.weeks.at(-1)!.lines.map((l) => [l.cardId, l]));
    expect(byCard.get("ar")).toMatchObject({ title: "Archived one", card: archived });
    expect(byCard.get("gone")).toMatchObject({
      title: "Last title",
      card: undefined,
      type: undefined,
    });
    expect(report.added).toEqual([{ type: "book", count: 1, hours: 4 }]);
  });

  it("reports one canvas when asked, with its group as the place", () => {
    const a = canvas({
      cards: [oldCard("a")],
      groups: [{ id: "g", title: "  Novels ", cardIds: ["a"] }],
      events: [line("a", local(2026, 3, 17), 0.5)],
    });
    const b = canvas({
      id: "c2",
      title: "Work",
      cards: [oldCard("b", { progress: 0.25 })],
      events: [line("b", local(2026, 3, 17), 0.25)],
    });
    const all = buildProgressReport([a, b], {}, now);
    expect(placeTotals(all.weeks.at(-1)!.lines)).toEqual([
      { canvasTitle: "Reading", group: "Novels", hours: 2 },
      { canvasTitle: "Work", group: undefined, hours: 1 },
    ]);
    const one = buildProgressReport([a, b], { canvasId: "c2" }, now);
    expect(one.weeks.at(-1)!.lines.map((l: ReportLine) => l.cardId)).toEqual(["b"]);
    expect(one.leftHours).toBe(3);
  });
});
