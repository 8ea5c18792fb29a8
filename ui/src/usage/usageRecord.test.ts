import { describe, expect, it } from "vitest";

import { readUsageRecord, usageRecordText } from "./usageRecord";

const now = "2026-01-07T10:00:00.000Z";

const validReport = {
  product: "hollowmere",
  platform: "linux",
  week: "2025-12-29",
  age: "first-week",
  days: "2",
  canvases: "1",
  cards: "1-10",
  added: "1-5",
  hours: "under-1",
  kinds: ["film", "task"],
  routes: ["link"],
  trackers: [],
  features: ["search", "full-view", "search"],
};

describe("reading the stored record", () => {
  it.each([
    ["nothing stored", null],
    ["text that is not JSON", "{not json"],
    ["a list", "[1,2]"],
    ["a number", "42"],
    ["JSON null", "null"],
  ])("starts afresh from %s", (_, text) => {
    expect(readUsageRecord(text, now)).toEqual({ firstRunAt: now, unsent: [] });
  });

  it("keeps the first start and the answer, and replaces a first start that is no time", () => {
    const kept = readUsageRecord(
      JSON.stringify({ firstRunAt: "2025-11-02T08:00:00.000Z", answeredAt: "whenever" }),
      now,
    );
    expect(kept).toEqual({
      firstRunAt: "2025-11-02T08:00:00.000Z",
      answeredAt: "whenever",
      unsent: [],
    });
    const replaced = readUsageRecord(JSON.stringify({ firstRunAt: "soon", answeredAt: 5 }), now);
    expect(replaced).toEqual({ firstRunAt: now, unsent: [] });
  });

  it("keeps valid queued reports, rebuilt in order with canonical lists", () => {
    const record = readUsageRecord(JSON.stringify({ firstRunAt: now, unsent: [validReport] }), now);
    expect(record.unsent).toHaveLength(1);
    const [report] = record.unsent;
    expect(Object.keys(report)).toEqual([
      "product",
      "week",
      "platform",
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
    expect(report.kinds).toEqual(["task", "film"]);
    expect(report.features).toEqual(["full-view", "search"]);
  });

  it.each([
    ["a feature outside the allowed names", { features: ["full-view", "telemetry"] }],
    ["an unknown platform", { platform: "beos" }],
    ["a bucket outside its values", { hours: "3" }],
    ["a list that is not a list", { routes: "link" }],
    ["a list holding a number", { trackers: [1] }],
    ["no product", { product: undefined }],
    ["a week that is not text", { week: 20251229 }],
  ])("drops a whole report with %s", (_, change) => {
    const broken = { ...validReport, ...change };
    const stored = { firstRunAt: now, unsent: [broken, validReport, "text"] };
    const record = readUsageRecord(JSON.stringify(stored), now);
    expect(record.unsent.map((report) => report.week)).toEqual([validReport.week]);
  });

  it("mends the week's counts and lists and drops canvases that are not objects", () => {
    const stored = {
      firstRunAt: now,
      week: {
        week: "2026-01-05",
        days: ["2026-01-05", 7, "2026-01-06"],
        features: ["search", "bogus", "full-view"],
        routes: "link",
        canvases: 2.7,
        byCanvas: {
          a: { cards: -3, added: 4.9, kinds: ["film", "nope", "task"], loggedHours: -1.5 },
          b: { cards: "9", loggedHours: "2" },
          c: "broken",
          d: null,
        },
      },
    };
    expect(readUsageRecord(JSON.stringify(stored), now).week).toEqual({
      week: "2026-01-05",
      days: ["2026-01-05", "2026-01-06"],
      features: ["full-view", "search"],
      routes: [],
      trackers: [],
      canvases: 2,
      byCanvas: {
        a: { cards: 0, added: 4, kinds: ["task", "film"], loggedHours: -1.5 },
        b: { cards: 0, added: 0, kinds: [], loggedHours: 0 },
      },
    });
  });

  it("drops a week without its date text", () => {
    const record = readUsageRecord(JSON.stringify({ firstRunAt: now, week: { days: [] } }), now);
    expect(record.week).toBeUndefined();
  });

  it("writes compact JSON in the order of the format, and reads it back unchanged", () => {
    const record = readUsageRecord(
      JSON.stringify({ unsent: [validReport], answeredAt: now, firstRunAt: now }),
      now,
    );
    const text = usageRecordText(record);
    expect(text).toMatch(/^\{"firstRunAt":.*"answeredAt":.*"unsent":\[.*\]\}$/);
    expect(text).not.toContain("\n");
    expect(readUsageRecord(text, now)).toEqual(record);
  });
});
