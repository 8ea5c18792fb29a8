import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { makeCard } from "../model/testCards";
import type { FetchAnswer, FetchOptions } from "../services/webFetcher";
import type { UsageRecord } from "./usageRecord";
import type { CanvasLook, UsageReport } from "./usageReport";
import { UsageReporter, usageSaveDelayMs, usageTickMs } from "./usageReporter";

// Local times; 2026-01-05 is a Monday.
const at = (month: number, day: number, hour = 12) => new Date(2026, month - 1, day, hour);
const iso = (date: Date) => date.toISOString();

/** Lets the reporter's unawaited sends run to their end. */
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise<void>((done) => setImmediate(done));
}

interface Fixture {
  reporter: UsageReporter;
  /** The stored text, as last written. */
  stored(): UsageRecord;
  writes: string[];
  posts: { url: string; options?: FetchOptions }[];
  /** The status the service answers next; "fail" rejects the request. */
  answer: number | "fail" | Promise<number>;
  sharing: boolean;
  look: CanvasLook;
}

async function startReporter(stored: Partial<UsageRecord> | null, sharing = true) {
  let text: string | null = stored === null ? null : JSON.stringify(stored);
  const fixture = {
    writes: [] as string[],
    posts: [] as Fixture["posts"],
    answer: 200 as Fixture["answer"],
    sharing,
    look: {
      canvasId: "abc",
      cards: [makeCard({ id: "a", createdAt: iso(at(1, 1)) })],
      events: [],
      canvases: 1,
    } as CanvasLook,
  } as Fixture;
  fixture.stored = () => JSON.parse(text ?? "null") as UsageRecord;
  fixture.reporter = await UsageReporter.start({
    storage: {
      read: async () => text,
      write: async (next) => {
        text = next;
        fixture.writes.push(next);
      },
    },
    fetcher: async (url, options) => {
      fixture.posts.push({ url, options });
      if (fixture.answer === "fail") throw new Error("offline");
      return { status: await fixture.answer } as FetchAnswer;
    },
    baseUrl: "http://127.0.0.1:9",
    sharing: () => fixture.sharing,
    context: () => ({ product: "hollowmere", platform: "linux" }),
    look: () => fixture.look,
  });
  await settle();
  return fixture;
}

const answered = (week?: UsageRecord["week"], unsent: UsageReport[] = []): UsageRecord => ({
  firstRunAt: iso(at(1, 5, 9)),
  answeredAt: iso(at(1, 5, 9)),
  ...(week ? { week } : {}),
  unsent,
});

const emptyWeek = (monday: string) => ({
  week: monday,
  days: [monday],
  features: [],
  routes: [],
  trackers: [],
  canvases: 0,
  byCanvas: {},
});

const postedWeeks = (f: Fixture) =>
  f.posts.map((post) => (JSON.parse(post.options?.body ?? "{}") as UsageReport).week);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(at(1, 5, 9));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the first start", () => {
  it("writes the record at once with the first start and asks the question", async () => {
    const f = await startReporter(null);
    expect(f.writes).toEqual([`{"firstRunAt":"${iso(at(1, 5, 9))}","unsent":[]}`]);
    expect(f.reporter.answerDue).toBe(true);
    expect(f.reporter.sharing()).toBe(false);
  });

  it("leaves a stored record that could not be read alone until the next save", async () => {
    const write = vi.fn(() => Promise.reject(new Error("unwritable")));
    const reporter = await UsageReporter.start({
      storage: { read: () => Promise.reject(new Error("unreadable")), write },
      fetcher: () => Promise.reject(new Error("unused")),
      baseUrl: "",
      sharing: () => true,
      context: () => ({ product: "hollowmere", platform: "linux" }),
      look: () => ({ canvasId: "c", cards: [], events: [], canvases: 1 }),
    });
    expect(reporter.answerDue).toBe(true);
    expect(write).not.toHaveBeenCalled();
    // A failed write is ignored; the record in memory stays.
    reporter.answered();
    await settle();
    expect(write).toHaveBeenCalledTimes(1);
    expect(reporter.answerDue).toBe(false);
  });

  it("stores the answer once and keeps its time", async () => {
    const f = await startReporter(null);
    f.reporter.answered();
    vi.setSystemTime(at(1, 6));
    f.reporter.answered();
    expect(f.stored().answeredAt).toBe(iso(at(1, 5, 9)));
    expect(f.reporter.answerDue).toBe(false);
  });
});

describe("recording", () => {
  it.each([
    ["before the question is answered", { firstRunAt: iso(at(1, 5, 9)), unsent: [] }, true],
    ["while sharing is off", answered(), false],
  ])("ignores marks %s", async (_, stored, sharing) => {
    const f = await startReporter(stored, sharing);
    const before = f.writes.length;
    f.reporter.mark({ kind: "feature", feature: "search" });
    await vi.advanceTimersByTimeAsync(usageSaveDelayMs * 2);
    expect(f.writes.length).toBe(before);
    expect(f.reporter.preview()).toBeUndefined();
    expect(f.posts).toEqual([]);
  });

  it("keeps each name once and writes a burst of marks in one delayed save", async () => {
    const f = await startReporter(answered());
    const before = f.writes.length;
    f.reporter.mark({ kind: "feature", feature: "search" });
    f.reporter.mark({ kind: "route", route: "link" });
    f.reporter.mark({ kind: "feature", feature: "search" });
    f.reporter.mark({ kind: "tracker", tracker: "done" });
    expect(f.writes.length).toBe(before);
    await vi.advanceTimersByTimeAsync(usageSaveDelayMs);
    expect(f.writes.length).toBe(before + 1);
    const week = f.stored().week!;
    expect([week.features, week.routes, week.trackers]).toEqual([["search"], ["link"], ["done"]]);
    // The delayed save also measured the open canvas.
    expect(week.byCanvas).toEqual({
      "1a47e90b": { cards: 1, added: 0, kinds: [], loggedHours: 0 },
    });
  });

  it("counts Monday, Wednesday and Wednesday again as two days", async () => {
    const f = await startReporter(answered());
    vi.setSystemTime(at(1, 7, 8));
    f.reporter.tick();
    vi.setSystemTime(at(1, 7, 20));
    f.reporter.tick();
    expect(f.stored().week?.days).toEqual(["2026-01-05", "2026-01-07"]);
    expect(f.reporter.preview()?.days).toBe("2");
  });

  it("measures on a focus change, and ticks only when an hour has passed", async () => {
    vi.setSystemTime(new Date(2026, 0, 5, 23, 30));
    const f = await startReporter(answered());
    f.look = { ...f.look, canvases: 3 };
    vi.setSystemTime(new Date(2026, 0, 6, 0, 10));
    f.reporter.windowChanged();
    expect(f.stored().week?.canvases).toBe(3);
    expect(f.stored().week?.days).toEqual(["2026-01-05"]);
    vi.setSystemTime(new Date(2026, 0, 5, 23, 30).getTime() + usageTickMs);
    f.reporter.windowChanged();
    expect(f.stored().week?.days).toEqual(["2026-01-05", "2026-01-06"]);
  });

  it("previews this week, and gives an example without keeping anything while not sharing", async () => {
    const f = await startReporter({ firstRunAt: iso(at(1, 5, 9)), unsent: [] });
    const before = f.writes.length;
    expect(f.reporter.example()).toMatchObject({
      week: "2026-01-05",
      age: "first-week",
      cards: "1-10",
      canvases: "1",
    });
    expect(f.writes.length).toBe(before);
    expect(f.stored().week).toBeUndefined();
  });
});

describe("weeks ending and sending", () => {
  it("queues the ended week's report with its last figures and posts it", async () => {
    const f = await startReporter(answered());
    f.reporter.mark({ kind: "feature", feature: "full-view" });
    f.look = {
      ...f.look,
      cards: [...f.look.cards, makeCard({ id: "b", createdAt: iso(at(1, 6)) })],
    };
    vi.setSystemTime(at(1, 13, 9));
    f.reporter.mark({ kind: "feature", feature: "search" });
    await settle();
    expect(f.posts).toHaveLength(1);
    const [post] = f.posts;
    expect(post.url).toBe("http://127.0.0.1:9/v1/usage");
    expect(post.options?.method).toBe("POST");
    expect(post.options?.headers).toEqual({ "Content-Type": "application/json" });
    expect(JSON.parse(post.options?.body ?? "")).toEqual({
      product: "hollowmere",
      platform: "linux",
      week: "2026-01-05",
      age: "first-week",
      days: "1",
      canvases: "1",
      cards: "1-10",
      added: "1-5",
      hours: "0",
      kinds: ["task"],
      routes: [],
      trackers: [],
      features: ["full-view"],
    });
    expect(f.stored().unsent).toEqual([]);
    expect(f.stored().week?.week).toBe("2026-01-12");
    expect(f.reporter.preview()?.age).toBe("2-4-weeks");
  });

  it.each([
    [500, 1],
    ["fail", 1],
    [400, 0],
    [200, 0],
  ] as const)("after a %s answer %i reports stay queued", async (status, left) => {
    const f = await startReporter(answered(emptyWeek("2026-01-05")));
    f.answer = status;
    vi.setSystemTime(at(1, 13));
    f.reporter.tick();
    await settle();
    expect(f.stored().unsent).toHaveLength(left);
    // What stayed is posted again at the next tick.
    f.answer = 200;
    f.reporter.tick();
    await settle();
    expect(postedWeeks(f)).toEqual(left ? ["2026-01-05", "2026-01-05"] : ["2026-01-05"]);
    expect(f.stored().unsent).toEqual([]);
  });

  it("keeps only the last four weeks when the service cannot be reached for five", async () => {
    const f = await startReporter(answered());
    f.answer = 503;
    for (let week = 1; week <= 5; week++) {
      vi.setSystemTime(at(1, 5 + 7 * week));
      f.reporter.tick();
      await settle();
    }
    expect(f.stored().unsent.map((report) => report.week)).toEqual([
      "2026-01-12",
      "2026-01-19",
      "2026-01-26",
      "2026-02-02",
    ]);
    expect(f.stored().week?.week).toBe("2026-02-09");
  });

  it("drops queued reports older than twelve weeks at the next week change", async () => {
    const report = (week: string) =>
      ({
        ...JSON.parse(`{"product":"hollowmere","platform":"linux","age":"older","days":"1",
          "canvases":"1","cards":"0","added":"0","hours":"0","kinds":[],"routes":[],
          "trackers":[],"features":[]}`),
        week,
      }) as UsageReport;
    const f = await startReporter(
      answered(emptyWeek("2025-12-29"), [report("2025-10-13"), report("2025-10-14")]),
      true,
    );
    // The week of 2026-01-05 cuts at the Tuesday twelve weeks before it.
    expect(postedWeeks(f)).toEqual(["2025-10-14", "2025-12-29"]);
  });

  it("drops a week from the future, as after the clock was set back, without a report", async () => {
    const f = await startReporter(answered(emptyWeek("2026-01-19")));
    expect(f.posts).toEqual([]);
    expect(f.stored().unsent).toEqual([]);
    expect(f.stored().week?.week).toBe("2026-01-05");
  });

  it("walks the queue once at a time", async () => {
    const f = await startReporter(answered(emptyWeek("2025-12-29")), false);
    let release: (status: number) => void = () => undefined;
    f.answer = new Promise<number>((done) => (release = done));
    f.sharing = true;
    f.reporter.sharingChanged();
    f.reporter.tick();
    void f.reporter.send();
    await settle();
    expect(f.posts).toHaveLength(1);
    release(200);
    await settle();
    expect(postedWeeks(f)).toEqual(["2025-12-29"]);
    expect(f.stored().unsent).toEqual([]);
  });
});

describe("turning sharing off and on", () => {
  it("forgets the week and the queue at once, keeping the first start and the answer", async () => {
    const f = await startReporter(answered());
    f.answer = 500;
    vi.setSystemTime(at(1, 13));
    f.reporter.mark({ kind: "feature", feature: "search" });
    await settle();
    expect(f.stored().unsent).toHaveLength(1);
    f.sharing = false;
    f.reporter.sharingChanged();
    expect(f.stored()).toEqual({
      firstRunAt: iso(at(1, 5, 9)),
      answeredAt: iso(at(1, 5, 9)),
      unsent: [],
    });
    f.sharing = true;
    f.reporter.sharingChanged();
    expect(f.stored().week).toEqual({ ...emptyWeek("2026-01-12"), days: ["2026-01-13"] });
  });
});
