// The weekly usage summary as data: the week being recorded, what one canvas measured, and
// the report built from a finished week. Reports hold only buckets and names from fixed
// lists, so nothing that identifies the user, a card or a device leaves the machine.
import { cardKinds, type Card } from "../model/card";
import { productName } from "../model/identity";
import { countedWork } from "../tracking/progressLog";

export const dayMs = 86_400_000;
export const weekMs = 7 * dayMs;

/** The values each field of a report may hold, in canonical order. */
export const usageValues = {
  platform: ["windows", "macos", "linux"],
  age: ["first-week", "2-4-weeks", "1-3-months", "older"],
  days: ["1", "2", "3-4", "5-7"],
  canvases: ["1", "2", "3+"],
  cards: ["0", "1-10", "11-50", "51-200", "201+"],
  added: ["0", "1-5", "6-20", "21+"],
  hours: ["0", "under-1", "1-5", "5-15", "15+"],
  kinds: cardKinds,
  routes: ["link", "text", "file", "written", "drawn", "title-search", "plan", "agent"],
  trackers: ["units", "position", "done"],
  features: [
    "full-view",
    "read-pdf",
    "read-epub",
    "played-media",
    "note",
    "attachment",
    "now",
    "index",
    "search",
    "arrow",
    "label",
    "pop-out",
    "archive",
    "progress-page",
    "agent-read",
  ],
} as const satisfies Record<string, readonly string[]>;

export const bucketFields = [
  "platform",
  "age",
  "days",
  "canvases",
  "cards",
  "added",
  "hours",
] as const;
export const listFields = ["kinds", "routes", "trackers", "features"] as const;

export type BucketField = (typeof bucketFields)[number];
export type ListField = (typeof listFields)[number];
/** The lists a usage mark adds a name to. */
export type MarkList = Exclude<ListField, "kinds">;

export interface CanvasUsage {
  cards: number;
  /** Cards on the canvas created within the week. */
  added: number;
  /** Kinds of the added cards whose estimate is settled, in canonical order. */
  kinds: string[];
  /** Counted work logged within the week, in hours; may be 0 or less. */
  loggedHours: number;
}

export interface UsageWeek {
  /** Local date of the week's Monday, YYYY-MM-DD. */
  week: string;
  /** Local dates the week was touched on, in the order first seen. */
  days: string[];
  features: string[];
  routes: string[];
  trackers: string[];
  /** The most canvases the data folder held at any measurement this week. */
  canvases: number;
  /** By hashed canvas id. */
  byCanvas: Record<string, CanvasUsage>;
}

export interface UsageContext {
  product: string;
  platform: string;
}

export type UsageReport = { product: string; week: string } & Record<BucketField, string> &
  Record<ListField, string[]>;

/** A measurement of the open canvas. */
export interface CanvasLook {
  canvasId: string;
  cards: readonly Card[];
  /** The canvas's progress lines as the session holds them. */
  events: readonly unknown[];
  /** How many canvases the data folder holds. */
  canvases: number;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** A local date as YYYY-MM-DD. */
export function localDate(instant: number | Date): string {
  const d = new Date(instant);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** The local date of the Monday on or before the instant. */
export function weekOf(instant: number | Date): string {
  const d = new Date(instant);
  const back = (d.getDay() + 6) % 7;
  return localDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back));
}

/** Local midnight of a week's Monday, from its date text; missing parts read as 0-01-01. */
export function weekStartMs(week: string): number {
  const [year = "0", month = "1", day = "1"] = week.split("-");
  const start = new Date(2000, 0, 1);
  start.setFullYear(Number(year), Number(month) - 1, Number(day));
  return start.getTime();
}

export function withinWeek(instant: number, week: string): boolean {
  const start = weekStartMs(week);
  return start <= instant && instant < start + weekMs;
}

/** 32-bit FNV-1a over the UTF-16 code units, in lower-case hexadecimal. */
export function hashCanvasId(id: string): string {
  let hash = 2166136261;
  for (let i = 0; i < id.length; i++) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(16);
}

/** The allowed values of a list field that `names` holds, in canonical order, each once. */
export function canonicalList(field: ListField, names: readonly unknown[]): string[] {
  return usageValues[field].filter((value) => names.includes(value));
}

const isWithin = (text: string, week: string) => {
  const time = Date.parse(text);
  return !Number.isNaN(time) && withinWeek(time, week);
};

/** What the look measured of its canvas for the week. */
export function canvasUsage(look: CanvasLook, week: string): CanvasUsage {
  const added = look.cards.filter((card) => isWithin(card.createdAt, week));
  const createdAt = new Map(look.cards.map((card) => [card.id, card.createdAt]));
  const settled = added.filter((card) => card.estimate.kind !== "pending");
  let loggedHours = 0;
  for (const piece of countedWork(look.events, (id) => createdAt.get(id))) {
    if (withinWeek(piece.at, week)) loggedHours += piece.hours;
  }
  return {
    cards: look.cards.length,
    added: added.length,
    kinds: canonicalList(
      "kinds",
      settled.map((card) => card.type),
    ),
    loggedHours,
  };
}

/** Count buckets close on the right: each bound is the largest count of its bucket. */
function countBucket(count: number, bounds: readonly number[], values: readonly string[]): string {
  const index = bounds.findIndex((bound) => count <= bound);
  return values[index === -1 ? values.length - 1 : index];
}

function ageBucket(week: string, firstRunAt: string): string {
  const weeks = (weekStartMs(week) - Date.parse(firstRunAt)) / weekMs;
  return countBucket(weeks, [0, 3, 13], usageValues.age);
}

/** Hour buckets close on the left: exactly 5 hours is already "5-15". */
function hoursBucket(hours: number): string {
  if (!(hours > 0)) return "0";
  if (hours < 1) return "under-1";
  if (hours < 5) return "1-5";
  if (hours < 15) return "5-15";
  return "15+";
}

export function buildUsageReport(
  week: UsageWeek,
  firstRunAt: string,
  context: UsageContext,
): UsageReport {
  const canvases = Object.values(week.byCanvas);
  const sum = (pick: (canvas: CanvasUsage) => number) =>
    canvases.reduce((total, canvas) => total + pick(canvas), 0);
  const mostCards = canvases.reduce((most, canvas) => Math.max(most, canvas.cards), 0);
  return {
    product: context.product,
    platform: context.platform,
    week: week.week,
    age: ageBucket(week.week, firstRunAt),
    days: countBucket(week.days.length, [1, 2, 4], usageValues.days),
    canvases: countBucket(week.canvases, [1, 2], usageValues.canvases),
    cards: countBucket(mostCards, [0, 10, 50, 200], usageValues.cards),
    added: countBucket(
      sum((canvas) => canvas.added),
      [0, 5, 20],
      usageValues.added,
    ),
    hours: hoursBucket(sum((canvas) => canvas.loggedHours)),
    kinds: canonicalList(
      "kinds",
      canvases.flatMap((canvas) => canvas.kinds),
    ),
    routes: canonicalList("routes", week.routes),
    trackers: canonicalList("trackers", week.trackers),
    features: canonicalList("features", week.features),
  };
}

const summaryLabels: readonly [keyof UsageReport, string][] = [
  ["week", "Week starting"],
  ["platform", "Platform"],
  ["age", "Time since installation"],
  ["days", "Days used"],
  ["canvases", "Canvases"],
  ["cards", "Most cards on a single canvas"],
  ["added", "Cards added"],
  ["hours", "Progress logged (hours)"],
  ["kinds", "Card types added"],
  ["routes", "How cards were added"],
  ["trackers", "How progress was logged"],
  ["features", "Features used"],
];

/** The report as the label and value pairs the user is shown. */
export function usageSummaryRows(report: UsageReport): [string, string][] {
  return summaryLabels.map(([field, label]) => {
    const value = report[field];
    if (typeof value === "string") return [label, value];
    return [label, value.length === 0 ? "None" : value.join(", ")];
  });
}

export function usageSummaryNotice(): string {
  return `Once a week, ${productName} sends a usage summary that includes which features you used, card counts, and hours of progress. It contains no card titles, card contents, notes, text you enter, or personal or device identifiers.`;
}

/** A definition list of the report's rows, as the settings and the first-run dialog show it. */
export function usageSummaryList(report: UsageReport): HTMLDListElement {
  const list = document.createElement("dl");
  list.className = "settings-usage";
  for (const [label, value] of usageSummaryRows(report)) {
    const term = document.createElement("dt");
    term.textContent = label;
    const detail = document.createElement("dd");
    detail.textContent = value;
    list.append(term, detail);
  }
  return list;
}
