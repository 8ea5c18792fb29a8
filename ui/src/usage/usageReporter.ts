// Records the weekly usage summary while the user shares it: marks and measurements of the
// open canvas go into the current week, each finished week becomes a report in a short
// queue, and the queue is posted to the maker's service.
import { appLocalFile, type AppLocalFile } from "../shell";
import type { Fetcher } from "../services/webFetcher";
import type { UsageMark } from "../services/usageMarks";
import {
  buildUsageReport,
  canvasUsage,
  dayMs,
  hashCanvasId,
  localDate,
  weekMs,
  weekOf,
  weekStartMs,
  type CanvasLook,
  type MarkList,
  type UsageContext,
  type UsageReport,
  type UsageWeek,
} from "./usageReport";
import { readUsageRecord, usageFileName, usageRecordText, type UsageRecord } from "./usageRecord";

/** Marks come in bursts (a paste adds many cards): one write covers a burst. */
export const usageSaveDelayMs = 5_000;
/** A focus change measures the canvas at most this often between sends. */
export const usageTickMs = 3_600_000;
/** Weeks the service has not taken yet; older ones are not worth keeping. */
export const usageQueueLength = 4;
/** A queued report older than this is dropped at the next week change. */
export const usageQueueAgeWeeks = 12;
export const usagePath = "/v1/usage";

export interface UsageStorage {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

export interface UsageHooks {
  storage: UsageStorage;
  fetcher: Fetcher;
  /** The maker's service, without a trailing "/". */
  baseUrl: string;
  /** The `shareUsage` setting. */
  sharing(): boolean;
  context(): UsageContext;
  look(): CanvasLook;
}

export function openUsageStorage(): AppLocalFile {
  return appLocalFile(usageFileName);
}

const markLists: Record<UsageMark["kind"], MarkList> = {
  feature: "features",
  route: "routes",
  tracker: "trackers",
};

function markName(mark: UsageMark): string {
  switch (mark.kind) {
    case "feature":
      return mark.feature;
    case "route":
      return mark.route;
    case "tracker":
      return mark.tracker;
  }
}

/**
 * Rolls the record to the week of `now` without saving: touches today in the current week, or
 * starts a new week, queuing the report of the one before. Answers whether anything changed.
 */
function rollRecord(record: UsageRecord, now: number, context: UsageContext): boolean {
  const monday = weekOf(now);
  const today = localDate(now);
  const old = record.week;
  if (old?.week === monday) {
    if (old.days.includes(today)) return false;
    old.days.push(today);
    return true;
  }
  record.week = {
    week: monday,
    days: [today],
    features: [],
    routes: [],
    trackers: [],
    canvases: 0,
    byCanvas: {},
  };
  // A week that sorts after the new one (the clock was set back) is dropped without a report.
  if (old !== undefined && old.week < monday) {
    record.unsent.push(buildUsageReport(old, record.firstRunAt, context));
  }
  const cut = localDate(weekStartMs(monday) - usageQueueAgeWeeks * weekMs + dayMs);
  record.unsent = record.unsent.filter((report) => report.week >= cut).slice(-usageQueueLength);
  return true;
}

/** Stores the open canvas's figures in the week; the last measurement of a canvas wins. */
function measureInto(week: UsageWeek, look: CanvasLook): void {
  week.byCanvas[hashCanvasId(look.canvasId)] = canvasUsage(look, week.week);
  week.canvases = Math.max(week.canvases, look.canvases);
}

export class UsageReporter {
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private lastTickMs = 0;
  private sending = false;

  private constructor(
    private readonly hooks: UsageHooks,
    private record: UsageRecord,
  ) {}

  static async start(hooks: UsageHooks): Promise<UsageReporter> {
    const nowIso = new Date().toISOString();
    let text: string | null = null;
    let readFailed = false;
    try {
      text = await hooks.storage.read();
    } catch (error) {
      // A file that exists but cannot be read is left alone until the next save.
      console.warn("usage totals could not be read:", error);
      readFailed = true;
    }
    const reporter = new UsageReporter(hooks, readUsageRecord(text, nowIso));
    if (text === null && !readFailed) reporter.save();
    reporter.tick();
    return reporter;
  }

  /** True until the first-run question is answered. */
  get answerDue(): boolean {
    return this.record.answeredAt === undefined;
  }

  answered(): void {
    if (this.record.answeredAt !== undefined) return;
    this.record.answeredAt = new Date().toISOString();
    this.save();
  }

  sharing(): boolean {
    return this.record.answeredAt !== undefined && this.hooks.sharing();
  }

  mark(mark: UsageMark): void {
    if (!this.sharing()) return;
    if (this.advance()) void this.send();
    const week = this.record.week;
    const list = week?.[markLists[mark.kind]];
    const name = markName(mark);
    if (list === undefined || list.includes(name)) return;
    list.push(name);
    this.saveSoon();
  }

  tick(): void {
    if (!this.sharing()) return;
    this.lastTickMs = Date.now();
    this.advance();
    void this.send();
  }

  /** Rolls the record forward to now, saving when it changed; answers whether a week ended. */
  advance(): boolean {
    const now = Date.now();
    const ended = this.record.week !== undefined && this.record.week.week !== weekOf(now);
    // The ending week gets the open canvas's latest figures before it is reported.
    if (ended) this.capture();
    if (rollRecord(this.record, now, this.hooks.context())) this.save();
    return ended;
  }

  /** Measures the open canvas into the current week; saving is left to the caller. */
  capture(): void {
    const week = this.record.week;
    if (week === undefined) return;
    measureInto(week, this.hooks.look());
  }

  /** Posts the queue, oldest first, until the service fails to take a report. */
  async send(): Promise<void> {
    if (this.sending || !this.sharing()) return;
    this.sending = true;
    try {
      for (;;) {
        const report = this.record.unsent[0];
        if (report === undefined) break;
        const status = await this.post(report);
        // 400: the service will never take this report, so it goes too.
        if (status !== 200 && status !== 400) break;
        // Sharing may have been turned off, or the queue trimmed, while the post ran.
        const index = this.record.unsent.indexOf(report);
        if (index !== -1) this.record.unsent.splice(index, 1);
        this.save();
      }
    } finally {
      this.sending = false;
    }
  }

  /** The answer's status, or nothing when the request failed. */
  async post(report: UsageReport): Promise<number | undefined> {
    try {
      const answer = await this.hooks.fetcher(this.hooks.baseUrl + usagePath, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(report),
      });
      return answer.status;
    } catch {
      return undefined;
    }
  }

  saveSoon(): void {
    if (this.saveTimer !== undefined) return;
    this.saveTimer = setTimeout(() => {
      this.saveTimer = undefined;
      this.capture();
      this.save();
    }, usageSaveDelayMs);
  }

  /** Writes the record now; a failed write is tried again at the next save. */
  save(): void {
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    const text = usageRecordText(this.record);
    this.hooks.storage.write(text).catch(() => undefined);
  }

  /** The window gained or lost the focus. */
  windowChanged(): void {
    if (!this.sharing()) return;
    if (Date.now() - this.lastTickMs >= usageTickMs) this.tick();
    this.capture();
    this.save();
  }

  /** The `shareUsage` setting changed: turning it off forgets everything collected. */
  sharingChanged(): void {
    if (this.sharing()) {
      this.tick();
      return;
    }
    const { firstRunAt, answeredAt } = this.record;
    this.record =
      answeredAt === undefined
        ? { firstRunAt, unsent: [] }
        : { firstRunAt, answeredAt, unsent: [] };
    this.save();
  }

  /** This week's summary so far, or nothing while not sharing. */
  preview(): UsageReport | undefined {
    if (!this.sharing()) return undefined;
    this.advance();
    this.capture();
    const week = this.record.week;
    return week && buildUsageReport(week, this.record.firstRunAt, this.hooks.context());
  }

  /** What this week's summary would be, shared or not; nothing is kept. */
  example(): UsageReport | undefined {
    const copy = structuredClone(this.record);
    rollRecord(copy, Date.now(), this.hooks.context());
    const week = copy.week;
    if (week === undefined) return undefined;
    measureInto(week, this.hooks.look());
    return buildUsageReport(week, copy.firstRunAt, this.hooks.context());
  }
}
