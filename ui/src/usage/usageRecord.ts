// The usage record kept in the app-local file "usage.json", and reading it back: a record
// damaged in part keeps what is valid; anything else starts afresh.
import { isRecord, isString } from "../model/read";
import {
  bucketFields,
  canonicalList,
  listFields,
  usageValues,
  type CanvasUsage,
  type UsageReport,
  type UsageWeek,
} from "./usageReport";

export interface UsageRecord {
  /** ISO time of the first start. */
  firstRunAt: string;
  /** ISO time the first-run question was answered; absent until then. */
  answeredAt?: string;
  /** Absent while nothing is being recorded. */
  week?: UsageWeek;
  /** Finished weeks' reports not yet accepted by the service, oldest first. */
  unsent: UsageReport[];
}

export const usageFileName = "usage.json";

/** The record as stored: compact JSON in the order of the format. */
export function usageRecordText(record: UsageRecord): string {
  const ordered: Record<string, unknown> = { firstRunAt: record.firstRunAt };
  if (record.answeredAt !== undefined) ordered.answeredAt = record.answeredAt;
  if (record.week !== undefined) ordered.week = record.week;
  ordered.unsent = record.unsent;
  return JSON.stringify(ordered);
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

const isTime = (value: unknown): value is string =>
  isString(value) && !Number.isNaN(Date.parse(value));

/** A finite number above 0 rounded down, else 0. */
function wholeCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

const textList = (value: unknown): unknown[] | undefined =>
  Array.isArray(value) && value.every(isString) ? value : undefined;

/** A stored report when every field holds an allowed value; nothing otherwise. */
export function readUsageReport(value: unknown): UsageReport | undefined {
  if (!isRecord(value) || !isString(value.product) || !isString(value.week)) return undefined;
  const report: Record<string, unknown> = {
    product: value.product,
    week: value.week,
  };
  for (const field of bucketFields) {
    const held = value[field];
    if (!(usageValues[field] as readonly unknown[]).includes(held)) return undefined;
    report[field] = held;
  }
  for (const field of listFields) {
    const names = textList(value[field]);
    const allowed = usageValues[field] as readonly unknown[];
    if (names === undefined || !names.every((name) => allowed.includes(name))) return undefined;
    report[field] = canonicalList(field, names);
  }
  return report as UsageReport;
}

function readCanvasUsage(value: Record<string, unknown>): CanvasUsage {
  return {
    cards: wholeCount(value.cards),
    added: wholeCount(value.added),
    kinds: Array.isArray(value.kinds) ? canonicalList("kinds", value.kinds) : [],
    loggedHours: typeof value.loggedHours === "number" ? value.loggedHours : 0,
  };
}

function readWeek(value: unknown): UsageWeek | undefined {
  if (!isRecord(value) || !isString(value.week)) return undefined;
  const list = (field: "features" | "routes" | "trackers") => {
    const names = value[field];
    return Array.isArray(names) ? canonicalList(field, names) : [];
  };
  const byCanvas: Record<string, CanvasUsage> = {};
  if (isRecord(value.byCanvas)) {
    for (const [hash, usage] of Object.entries(value.byCanvas)) {
      if (isRecord(usage)) byCanvas[hash] = readCanvasUsage(usage);
    }
  }
  return {
    week: value.week,
    days: Array.isArray(value.days) ? value.days.filter(isString) : [],
    features: list("features"),
    routes: list("routes"),
    trackers: list("trackers"),
    canvases: wholeCount(value.canvases),
    byCanvas,
  };
}

/** The record a stored text holds, keeping what is valid; `nowIso` fills what is missing. */
export function readUsageRecord(text: string | null, nowIso: string): UsageRecord {
  const stored = parseJson(text);
  if (!isRecord(stored)) return { firstRunAt: nowIso, unsent: [] };
  const record: UsageRecord = {
    firstRunAt: isTime(stored.firstRunAt) ? stored.firstRunAt : nowIso,
    unsent: [],
  };
  if (isString(stored.answeredAt)) record.answeredAt = stored.answeredAt;
  const week = readWeek(stored.week);
  if (week !== undefined) record.week = week;
  if (Array.isArray(stored.unsent)) {
    for (const entry of stored.unsent) {
      const report = readUsageReport(entry);
      if (report !== undefined) record.unsent.push(report);
    }
  }
  return record;
}
