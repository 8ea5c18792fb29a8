import { describe, expect, it } from "vitest";

import { makeCard } from "../model/testCards";
import {
  buildUsageReport,
  canvasUsage,
  hashCanvasId,
  usageSummaryRows,
  weekOf,
  weekStartMs,
  withinWeek,
  type CanvasUsage,
  type UsageWeek,
} from "./usageReport";

// All instants are local times: weeks and dates are local.
const at = (month: number, day: number, hour = 12, year = 2026) =>
  new Date(year, month - 1, day, hour).getTime();
const iso = (ms: number) => new Date(ms).toISOString();
const context = { product: "hollowmere", platform: "linux" };

function week(fields: Partial<UsageWeek> = {}): UsageWeek {
  return {
    week: "2026-01-05",
    days: ["2026-01-05"],
    features: [],
    routes: [],
    trackers: [],
    canvases: 1,
    byCanvas: {},
    ...fields,
  };
}

function canvas(fields: Partial<CanvasUsage> = {}): CanvasUsage {
  return { cards: 0, added: 0, kinds: [], loggedHours: 0, ...fields };
}

describe("hashCanvasId", () => {
  it.each([
    ["abc", "1a47e90b"],
    ["", "811c9dc5"],
  ])("hashes %j to %s", (id, hash) => {
    expect(hashCanvasId(id)).toBe(hash);
  });

  it("writes no leading zeros and stays within 32 bits", () => {
    for (const id of ["canvas-1", "0d3f", "😀 long id ".repeat(40)]) {
      expect(hashCanvasId(id)).toMatch(/^[1-9a-f][0-9a-f]{0,7}$/);
    }
  });
});

describe("weeks", () => {
  it.each([
    ["a Monday is its own week", at(1, 5, 0), "2026-01-05"],
    ["a Wednesday", at(1, 7), "2026-01-05"],
    ["the last minute of a Sunday", new Date(2026, 0, 11, 23, 59).getTime(), "2026-01-05"],
    ["a week reaching back into the old year", at(1, 1), "2025-12-29"],
    ["a week reaching back into the last month", at(3, 1), "2026-02-23"],
  ])("%s", (_, instant, monday) => {
    expect(weekOf(instant)).toBe(monday);
  });

  it("starts at local midnight of the Monday and ends a week later", () => {
    expect(weekStartMs("2026-01-05")).toBe(at(1, 5, 0));
    expect(withinWeek(at(1, 5, 0), "2026-01-05")).toBe(true);
    expect(withinWeek(at(1, 5, 0) - 1, "2026-01-05")).toBe(false);
    expect(withinWeek(new Date(2026, 0, 11, 23, 59).getTime(), "2026-01-05")).toBe(true);
    expect(withinWeek(at(1, 12, 0), "2026-01-05")).toBe(false);
  });

  it("reads missing parts of a week's date as the first month and day", () => {
    expect(weekStartMs("2026")).toBe(at(1, 1, 0));
    expect(weekStartMs("2026-03")).toBe(at(3, 1, 0));
  });
});

describe("buildUsageReport", () => {
  const report = (fields: Partial<UsageWeek>, firstRunAt = iso(at(1, 5, 9))) =>
    buildUsageReport(week(fields), firstRunAt, context);

  it("builds the fields in the order the service reads them", () => {
    expect(Object.keys(report({}))).toEqual([
      "product",
      "platform",
      "week",
      "age",
      "days",
      "canvases",
      "cards",
      "added",
      "hours",
      "kinds",
      "routes",
      "trackers",
      "features",
    ]);
    expect(report({})).toMatchObject({ product: "hollowmere", platform: "linux" });
  });

  // Count buckets close on the right, hour buckets on the left.
  it.each([
    ["days", { days: ["a"] }, "1"],
    ["days", { days: ["a", "b"] }, "2"],
    ["days", { days: ["a", "b", "c", "d"] }, "3-4"],
    ["days", { days: ["a", "b", "c", "d", "e"] }, "5-7"],
    ["canvases", { canvases: 0 }, "1"],
    ["canvases", { canvases: 2 }, "2"],
    ["canvases", { canvases: 3 }, "3+"],
    ["cards", { byCanvas: {} }, "0"],
    ["cards", { byCanvas: { a: canvas({ cards: 10 }), b: canvas({ cards: 3 }) } }, "1-10"],
    ["cards", { byCanvas: { a: canvas({ cards: 11 }) } }, "11-50"],
    ["cards", { byCanvas: { a: canvas({ cards: 200 }) } }, "51-200"],
    ["cards", { byCanvas: { a: canvas({ cards: 201 }) } }, "201+"],
    ["added", { byCanvas: { a: canvas({ added: 0 }) } }, "0"],
    ["added", { byCanvas: { a: canvas({ added: 3 }), b: canvas({ added: 2 }) } }, "1-5"],
    ["added", { byCanvas: { a: canvas({ added: 20 }) } }, "6-20"],
    ["added", { byCanvas: { a: canvas({ added: 21 }) } }, "21+"],
    ["hours", { byCanvas: { a: canvas({ loggedHours: -2 }) } }, "0"],
    ["hours", { byCanvas: { a: canvas({ loggedHours: 0 }) } }, "0"],
    ["hours", { byCanvas: { a: canvas({ loggedHours: 0.5 }) } }, "under-1"],
    ["hours", { byCanvas: { a: canvas({ loggedHours: 1 }) } }, "1-5"],
    [
      "hours",
      { byCanvas: { a: canvas({ loggedHours: 3 }), b: canvas({ loggedHours: 2 }) } },
      "5-15",
    ],
    ["hours", { byCanvas: { a: canvas({ loggedHours: 15 }) } }, "15+"],
  ] as const)("%s of %j is %s", (field, fields, bucket) => {
    expect(report(fields as Partial<UsageWeek>)[field]).toBe(bucket);
  });

  it.each([
    ["installed within the week", iso(at(1, 7)), "first-week"],
    ["installed at the week's very start", iso(at(1, 5, 0)), "first-week"],
    ["installed the week before", iso(at(1, 2)), "2-4-weeks"],
    ["installed three weeks before", iso(at(12, 15, 0, 2025)), "2-4-weeks"],
    ["installed a little over three weeks before", iso(at(12, 14, 12, 2025)), "1-3-months"],
    ["installed twelve and a half weeks before", iso(at(10, 9, 12, 2025)), "1-3-months"],
    ["installed fourteen weeks before", iso(at(9, 29, 0, 2025)), "older"],
  ])("the age when %s is %s", (_, firstRunAt, age) => {
    expect(report({}, firstRunAt).age).toBe(age);
  });

  it("lists the allowed names in canonical order, each once, and drops the rest", () => {
    const built = report({
      features: ["search", "made-up", "full-view"],
      routes: ["agent", "link"],
      trackers: ["done", "units"],
      byCanvas: { a: canvas({ kinds: ["film", "task"] }), b: canvas({ kinds: ["task", "book"] }) },
    });
    expect(built.features).toEqual(["full-view", "search"]);
    expect(built.routes).toEqual(["link", "agent"]);
    expect(built.trackers).toEqual(["units", "done"]);
    expect(built.kinds).toEqual(["task", "book", "film"]);
  });
});

describe("canvasUsage", () => {
  const monday = "2026-01-05";
  const cards = [
    makeCard({ id: "old", createdAt: iso(at(1, 1)) }),
    makeCard({ id: "film", type: "film", createdAt: iso(at(1, 6)) }),
    makeCard({
      id: "pending",
      type: "book",
      estimate: { kind: "pending" },
      createdAt: iso(at(1, 7)),
    }),
    makeCard({ id: "next", type: "video", createdAt: iso(at(1, 12, 1)) }),
  ];
  const line = (cardId: string, time: number, doneHours: number) => ({
    at: iso(time),
    cardId,
    fill: 0,
    doneHours,
  });

  it("counts cards added within the week and the settled kinds among them", () => {
    const usage = canvasUsage({ canvasId: "c", cards, events: [], canvases: 1 }, monday);
    expect(usage).toEqual({ cards: 4, added: 2, kinds: ["film"], loggedHours: 0 });
  });

  it("sums the counted work logged within the week, going back included", () => {
    const events = [
      line("old", at(1, 2), 1), // last week: not this week's work
      line("old", at(1, 6), 3.5),
      line("old", at(1, 8), 3),
      line("film", at(1, 6, 20), 1), // after the new card's grace
      line("old", at(1, 12, 1), 10), // next week
    ];
    const usage = canvasUsage({ canvasId: "c", cards, events, canvases: 1 }, monday);
    expect(usage.loggedHours).toBeCloseTo(2.5 - 0.5 + 1);
  });
});

describe("usageSummaryRows", () => {
  it("labels every field in order, joins lists and reads an empty list as None", () => {
    const built = buildUsageReport(
      week({ features: ["search", "full-view"], byCanvas: { a: canvas({ cards: 4 }) } }),
      iso(at(1, 5)),
      context,
    );
    expect(usageSummaryRows(built)).toEqual([
      ["Week starting", "2026-01-05"],
      ["Platform", "linux"],
      ["Time since installation", "first-week"],
      ["Days used", "1"],
      ["Canvases", "1"],
      ["Most cards on a single canvas", "1-10"],
      ["Cards added", "0"],
      ["Progress logged (hours)", "0"],
      ["Card types added", "None"],
      ["How cards were added", "None"],
      ["How progress was logged", "None"],
      ["Features used", "full-view, search"],
    ]);
  });
});
