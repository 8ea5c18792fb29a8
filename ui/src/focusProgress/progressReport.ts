// Weekly and monthly progress from every canvas's cards and log: the work logged each week
// and on which cards, what was finished and added, what remains, and the pace. Weeks run
// from Monday 00:00 in the local calendar.
import { isCardKind, type Card, type CardKind, type Group } from "../model/card";
import { kindOrder } from "../model/kinds";
import { cardLeftHours } from "../model/progress";
import { isFiniteNumber, isRecord, isString } from "../model/read";
import { computePace, finishDate, type Pace } from "../tracking/pace";
import { progressPieces, type ProgressPiece } from "../tracking/progressLog";

/** One canvas as the report reads it: its cards, archived cards, groups and every log line. */
export interface CanvasHistory {
  id: string;
  title: string;
  cards: readonly Card[];
  archived: Card[];
  groups: Group[];
  events: unknown[];
}

export interface ReportOptions {
  /** Only this canvas; all canvases when absent. */
  canvasId?: string;
  /** The span in months back from now; all time when absent. */
  months?: number;
}

export interface ReportLine {
  canvasId: string;
  canvasTitle: string;
  cardId: string;
  /** Absent for a card that has been deleted. */
  card?: Card;
  title?: string;
  type?: CardKind;
  group?: string;
  hours: number;
  fromFill: number;
  toFill: number;
  finished: boolean;
  /** Set-aside lines only: the `from` of each span that holds their pieces. */
  froms?: string[];
}

export interface AddedKind {
  type: CardKind;
  count: number;
  hours: number;
}

export interface ReportWeek {
  /** Local Monday 00:00, in milliseconds. */
  start: number;
  hours: number;
  lines: ReportLine[];
  setAside: ReportLine[];
  added: AddedKind[];
  current: boolean;
}

export interface ReportMonth {
  year: number;
  /** 0 = January. */
  month: number;
  weeks: ReportWeek[];
  hours: number;
  lines: ReportLine[];
  setAside: ReportLine[];
  added: AddedKind[];
}

export interface ProgressReport {
  weeks: ReportWeek[];
  months: ReportMonth[];
  added: AddedKind[];
  addedHours: number;
  doneHours: number;
  finished: number;
  leftHours: number;
  pace?: Pace;
  clears?: number;
}

/** A fill this close to 1 is done: stored fractions are not always exactly 1. */
const finishedFill = 0.999999;

/** Lines with less work than this in a period are rounding noise, not work. */
const minLineHours = 0.000001;

export function isFinishedFill(fill: number): boolean {
  return fill >= finishedFill;
}

/** The local date at midnight, `n` days after the date's own day (safe across DST changes). */
export function addDays(date: number | Date, n: number): Date {
  const day = new Date(date);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + n);
}

/** Local Monday 00:00 of the week that holds the time; Sunday is the week's last day. */
export function weekStartOf(time: number | Date): Date {
  const day = new Date(time);
  return addDays(day, -((day.getDay() - 1 + 7) % 7));
}

/** The span a week page sets aside: from the week's start to its end or now, whichever is first. */
export function weekSpan(weekStart: number, now: number): { from: string; to: string } {
  const end = addDays(weekStart, 7).getTime() - 1;
  return {
    from: new Date(weekStart).toISOString(),
    to: new Date(Math.min(end, now)).toISOString(),
  };
}

export function hasActivity(period: { lines: unknown[]; setAside: unknown[] }): boolean {
  return period.lines.length > 0 || period.setAside.length > 0;
}

export interface PlaceTotal {
  canvasTitle: string;
  group?: string;
  hours: number;
}

/** Hours per canvas and group, largest first. */
export function placeTotals(lines: readonly ReportLine[]): PlaceTotal[] {
  const totals = new Map<string, PlaceTotal>();
  for (const line of lines) {
    const key = JSON.stringify([line.canvasId, line.group ?? null]);
    const total = totals.get(key);
    if (total) total.hours += line.hours;
    else totals.set(key, { canvasTitle: line.canvasTitle, group: line.group, hours: line.hours });
  }
  return [...totals.values()].sort((a, b) => b.hours - a.hours);
}

interface Bucket {
  lines: Map<string, ReportLine>;
  setAside: Map<string, ReportLine>;
  added: Map<CardKind, AddedKind>;
}

function parsedTime(value: unknown): number | undefined {
  if (!isString(value)) return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : time;
}

function kindRank(type: CardKind): number {
  const rank = kindOrder.indexOf(type);
  return rank < 0 ? kindOrder.length : rank;
}

function sortAdded(kinds: Iterable<AddedKind>): AddedKind[] {
  return [...kinds].sort((a, b) => b.count - a.count || kindRank(a.type) - kindRank(b.type));
}

export function mergeAddedKinds(lists: readonly AddedKind[][]): AddedKind[] {
  const merged = new Map<CardKind, AddedKind>();
  for (const list of lists) {
    for (const kind of list) {
      const into = merged.get(kind.type);
      if (into) {
        into.count += kind.count;
        into.hours += kind.hours;
      } else merged.set(kind.type, { ...kind });
    }
  }
  return sortAdded(merged.values());
}

const byHours = (a: ReportLine, b: ReportLine) => b.hours - a.hours;

/** One line per card across several periods, the later period giving the fill reached. */
export function mergeReportLines(lists: readonly ReportLine[][]): ReportLine[] {
  const merged = new Map<string, ReportLine>();
  for (const list of lists) {
    for (const line of list) {
      const key = `${line.canvasId}/${line.cardId}`;
      const into = merged.get(key);
      if (into === undefined) {
        merged.set(key, { ...line, froms: line.froms && [...line.froms] });
        continue;
      }
      into.hours += line.hours;
      into.toFill = line.toFill;
      into.finished = into.finished || line.finished;
      for (const from of line.froms ?? []) {
        into.froms ??= [];
        if (!into.froms.includes(from)) into.froms.push(from);
      }
    }
  }
  const lines = [...merged.values()];
  for (const line of lines) line.finished = line.finished && isFinishedFill(line.toFill);
  return lines.sort(byHours);
}

interface LatestLine {
  time: number;
  title?: string;
  type?: CardKind;
}

/** Per card, the title and kind of its latest ordinary line; deleted cards are named by it. */
function latestLines(events: readonly unknown[]): Map<string, LatestLine> {
  const latest = new Map<string, LatestLine>();
  for (const line of events) {
    if (!isRecord(line) || line.correction !== undefined || !isString(line.cardId)) continue;
    const time = parsedTime(line.at);
    if (time === undefined) continue;
    const known = latest.get(line.cardId);
    if (known !== undefined && known.time > time) continue;
    latest.set(line.cardId, {
      time,
      title: isString(line.title) ? line.title : undefined,
      type: isCardKind(line.type) ? line.type : undefined,
    });
  }
  return latest;
}

/** The trimmed title of the last titled group that lists each card. */
export function groupTitlesByCard(groups: readonly Group[]): Map<string, string> {
  const titles = new Map<string, string>();
  for (const group of groups) {
    const title = typeof group.title === "string" ? group.title.trim() : "";
    if (title === "") continue;
    for (const cardId of group.cardIds) titles.set(cardId, title);
  }
  return titles;
}

/**
 * Week starts by quarter hour: every time zone's offset and its changes fall on quarter
 * hours, so all times of one quarter hour share their local week. Saves building dates for
 * each of many thousands of log lines.
 */
const quarterHourMs = 900_000;

class ReportBuilder {
  private readonly buckets = new Map<number, Bucket>();
  private readonly weekStarts = new Map<number, number>();
  readonly createdAt = new Map<string, string>();
  readonly allLines: unknown[] = [];
  leftHours = 0;

  private weekStart(time: number): number {
    const quarter = Math.floor(time / quarterHourMs);
    let start = this.weekStarts.get(quarter);
    if (start === undefined) {
      start = weekStartOf(time).getTime();
      this.weekStarts.set(quarter, start);
    }
    return start;
  }

  bucket(time: number): { start: number; bucket: Bucket } {
    const start = this.weekStart(time);
    let bucket = this.buckets.get(start);
    if (bucket === undefined) {
      bucket = { lines: new Map(), setAside: new Map(), added: new Map() };
      this.buckets.set(start, bucket);
    }
    return { start, bucket };
  }

  get earliest(): number | undefined {
    let first: number | undefined;
    for (const start of this.buckets.keys())
      if (first === undefined || start < first) first = start;
    return first;
  }

  bucketAt(start: number): Bucket | undefined {
    return this.buckets.get(start);
  }

  addCanvas(history: CanvasHistory): void {
    const cards = new Map<string, Card>();
    for (const card of history.cards) cards.set(card.id, card);
    for (const card of history.archived) cards.set(card.id, card);
    const groups = groupTitlesByCard(history.groups);
    for (const card of history.cards) this.leftHours += Math.max(0, cardLeftHours(card));
    for (const card of cards.values()) this.addCard(card);
    const latest = latestLines(history.events);
    const createdAtOf = (cardId: string) => cards.get(cardId)?.createdAt;
    const pieces = progressPieces(history.events, createdAtOf);
    const lineOf = (piece: ProgressPiece): ReportLine => {
      const card = cards.get(piece.cardId);
      const last = latest.get(piece.cardId);
      return {
        canvasId: history.id,
        canvasTitle: history.title,
        cardId: piece.cardId,
        card,
        title: card?.title ?? last?.title,
        type: card?.type ?? last?.type,
        group: groups.get(piece.cardId),
        hours: 0,
        fromFill: piece.fromFill,
        toFill: piece.fill,
        finished: false,
      };
    };
    for (const piece of pieces.counted) this.addPiece(history.id, piece, "lines", lineOf);
    for (const piece of pieces.setAside) this.addPiece(history.id, piece, "setAside", lineOf);
    for (const line of history.events) this.allLines.push(line);
  }

  private addCard(card: Card): void {
    if (isString(card.createdAt)) this.createdAt.set(card.id, card.createdAt);
    const created = parsedTime(card.createdAt);
    if (created === undefined) return;
    const hours = isFiniteNumber(card.hours) ? card.hours : 0;
    const { added } = this.bucket(created).bucket;
    const kind = added.get(card.type);
    if (kind) {
      kind.count += 1;
      kind.hours += hours;
    } else added.set(card.type, { type: card.type, count: 1, hours });
  }

  private addPiece(
    canvasId: string,
    piece: ProgressPiece,
    into: "lines" | "setAside",
    lineOf: (piece: ProgressPiece) => ReportLine,
  ): void {
    const lines = this.bucket(piece.at).bucket[into];
    const key = `${canvasId}/${piece.cardId}`;
    let line = lines.get(key);
    if (line === undefined) {
      line = lineOf(piece);
      if (into === "setAside") line.froms = [];
      lines.set(key, line);
    }
    line.hours += piece.hours;
    line.toFill = piece.fill;
    if (piece.from !== undefined && line.froms && !line.froms.includes(piece.from))
      line.froms.push(piece.from);
  }
}

function keptLines(lines: Iterable<ReportLine> | undefined): ReportLine[] {
  const kept: ReportLine[] = [];
  for (const line of lines ?? []) {
    if (!(line.hours > minLineHours)) continue;
    kept.push({ ...line, finished: isFinishedFill(line.toFill) && !isFinishedFill(line.fromFill) });
  }
  return kept.sort(byHours);
}

/** The first week of a span of `months` months back from now, in the local calendar. */
function spanStart(now: number, months: number): number {
  const day = new Date(now);
  // A day missing from that month rolls over into the next, as the calendar does.
  const back = new Date(day.getFullYear(), day.getMonth() - months, day.getDate());
  return weekStartOf(back).getTime();
}

function groupMonths(weeks: readonly ReportWeek[]): ReportMonth[] {
  const months: ReportMonth[] = [];
  let current: ReportMonth | undefined;
  for (const week of weeks) {
    const start = new Date(week.start);
    if (current?.year !== start.getFullYear() || current.month !== start.getMonth()) {
      current = {
        year: start.getFullYear(),
        month: start.getMonth(),
        weeks: [],
        hours: 0,
        lines: [],
        setAside: [],
        added: [],
      };
      months.push(current);
    }
    current.weeks.push(week);
  }
  for (const month of months) {
    month.hours = month.weeks.reduce((sum, week) => sum + week.hours, 0);
    month.lines = mergeReportLines(month.weeks.map((week) => week.lines));
    month.setAside = mergeReportLines(month.weeks.map((week) => week.setAside));
    month.added = mergeAddedKinds(month.weeks.map((week) => week.added));
  }
  return months;
}

export function buildProgressReport(
  histories: readonly CanvasHistory[],
  options: ReportOptions,
  now: number,
): ProgressReport {
  const chosen =
    options.canvasId === undefined
      ? histories
      : histories.filter((history) => history.id === options.canvasId);
  const builder = new ReportBuilder();
  for (const history of chosen) builder.addCanvas(history);
  const last = weekStartOf(now).getTime();
  const first =
    options.months === undefined
      ? Math.min(builder.earliest ?? last, last)
      : Math.min(spanStart(now, options.months), last);
  const weeks: ReportWeek[] = [];
  for (let start = first; start <= last; start = addDays(start, 7).getTime()) {
    const bucket = builder.bucketAt(start);
    const lines = keptLines(bucket?.lines.values());
    weeks.push({
      start,
      hours: lines.reduce((sum, line) => sum + line.hours, 0),
      lines,
      setAside: keptLines(bucket?.setAside.values()),
      added: sortAdded(bucket?.added.values() ?? []),
      current: start === last,
    });
  }
  const added = mergeAddedKinds(weeks.map((week) => week.added));
  const createdAtOf = (cardId: string) => builder.createdAt.get(cardId);
  const pace = computePace(builder.allLines, createdAtOf, now);
  const clears = pace === undefined ? undefined : finishDate(builder.leftHours, pace, now);
  const report: ProgressReport = {
    weeks,
    months: groupMonths(weeks),
    added,
    addedHours: added.reduce((sum, kind) => sum + kind.hours, 0),
    doneHours: weeks.reduce((sum, week) => sum + week.hours, 0),
    finished: weeks.reduce(
      (sum, week) => sum + week.lines.filter((line) => line.finished).length,
      0,
    ),
    leftHours: builder.leftHours,
  };
  if (pace !== undefined) report.pace = pace;
  if (clears !== undefined) report.clears = clears;
  return report;
}
