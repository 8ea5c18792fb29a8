import { beforeAll, describe, expect, it } from "vitest";
import {
  computePace,
  dayMs,
  durationText,
  finishDate,
  inDurationText,
  paceText,
  weekMs,
} from "./pace";
import type { ProgressLine } from "./progressLog";

beforeAll(() => {
  // Local calendar parts are checked in a zone east of UTC with summer time.
  process.env.TZ = "Europe/Berlin";
});

const now = Date.parse("2026-06-15T12:00:00.000Z");
const createdAtOf = (id: string): string | undefined =>
  id === "a" || id === "b" ? "2025-01-01T00:00:00.000Z" : undefined;

/** A log in which each entry raises the card's done hours to the given level that many days ago. */
function log(entries: [daysAgo: number, doneHours: number, cardId?: string][]): ProgressLine[] {
  return entries.map(([daysAgo, doneHours, cardId = "a"]) => ({
    at: new Date(now - daysAgo * dayMs).toISOString(),
    cardId,
    fill: doneHours / 10,
    doneHours,
  }));
}

describe("computePace", () => {
  it("needs two weeks of history", () => {
    expect(computePace(log([[13, 2]]), createdAtOf, now)).toBeUndefined();
    expect(computePace([], createdAtOf, now)).toBeUndefined();
  });

  it("measures over the whole history between two and four weeks", () => {
    const pace = computePace(
      log([
        [15, 1],
        [1, 3],
      ]),
      createdAtOf,
      now,
    );
    expect(pace?.weeks).toBeCloseTo(15 / 7, 12);
    expect(pace?.hoursPerWeek).toBeCloseTo(3 / (15 / 7), 12);
  });

  it("looks back four weeks at most and leaves out work dated after now", () => {
    const pace = computePace(
      log([
        [40, 2],
        [10, 4],
        [-1, 9],
      ]),
      createdAtOf,
      now,
    );
    expect(pace).toEqual({ hoursPerWeek: 0.5, weeks: 4 });
  });

  it("is zero, not negative, when progress went back", () => {
    const pace = computePace(
      log([
        [40, 4],
        [20, 2],
      ]),
      createdAtOf,
      now,
    );
    expect(pace).toEqual({ hoursPerWeek: 0, weeks: 4 });
  });

  it("counts only the given cards", () => {
    const lines = log([
      [20, 2, "a"],
      [20, 8, "b"],
    ]);
    expect(computePace(lines, createdAtOf, now, new Set(["a"]))?.hoursPerWeek).toBeCloseTo(
      2 / (20 / 7),
      12,
    );
  });
});

describe("finishDate", () => {
  it("is now plus the hours left at the pace", () => {
    expect(finishDate(6, { hoursPerWeek: 3, weeks: 4 }, now)).toBe(now + 2 * weekMs);
    expect(finishDate(-2, { hoursPerWeek: 3, weeks: 4 }, now)).toBe(now);
  });

  it("is nothing without a positive pace or beyond any time", () => {
    expect(finishDate(6, { hoursPerWeek: 0, weeks: 4 }, now)).toBeUndefined();
    expect(finishDate(6, { hoursPerWeek: 1e-310, weeks: 4 }, now)).toBeUndefined();
  });
});

describe("duration texts", () => {
  const at = (isoNow: string, days: number): [number, number] => {
    const start = Date.parse(isoNow);
    return [start + days * dayMs, start];
  };

  it.each([
    [9.9, "about a week"],
    [10.2, "about a week"],
    [11, "about 2 weeks"],
    [45, "about 6 weeks"],
    [600, "about 2 years"],
  ])("%s days away reads %s", (days, text) => {
    expect(durationText(...at("2026-03-01T12:00:00.000Z", days))).toBe(text);
  });

  it.each([
    ["2026-03-23T10:00:00.000Z", 50, "mid-May"],
    ["2026-01-15T10:00:00.000Z", 60, "mid-March"],
    ["2026-01-01T10:00:00.000Z", 52, "late February"],
    ["2026-11-01T10:00:00.000Z", 100, "early February 2027"],
  ])("from %s, %s days away reads %s", (start, days, text) => {
    expect(durationText(...at(start, days))).toBe(text);
  });

  it("uses the local calendar day", () => {
    // 23:30 UTC on 31 March is 1 April in Berlin.
    const date = Date.parse("2026-03-31T23:30:00.000Z");
    expect(durationText(date, Date.parse("2026-01-15T10:00:00.000Z"))).toBe("early April");
  });

  it("prefixes in", () => {
    expect(inDurationText(...at("2026-03-01T12:00:00.000Z", 3))).toBe("in about a week");
  });
});

describe("paceText", () => {
  it.each([
    [0.2, "about 10 minutes a week"],
    [0.01, "about 5 minutes a week"],
    [2.5, "about 2.5h a week"],
    [3.1, "about 3h a week"],
    [9.74, "about 9.5h a week"],
    [10.4, "about 10h a week"],
    [12.6, "about 13h a week"],
  ])("%s h a week reads %s", (hoursPerWeek, text) => {
    expect(paceText({ hoursPerWeek, weeks: 4 })).toBe(text);
  });
});
