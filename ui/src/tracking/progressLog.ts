// The progress log: one line per change of a card's progress, read back into pieces of
// work. Corrections are lines too: a span of a card's progress can be set aside (it no
// longer counts as work) and restored later.
import { newCardGraceMs } from "../model/constants";
import { isFiniteNumber, isRecord, isString } from "../model/read";

export type ProgressCorrection =
  { kind: "set-aside"; from: string; to: string } | { kind: "restored"; from: string };

/** One line of a canvas's log, as written; lines read back are not checked beyond JSON. */
export interface ProgressLine {
  at: string;
  cardId: string;
  fill: number;
  doneHours: number;
  correction?: ProgressCorrection;
  title?: string;
  type?: string;
}

export interface ProgressPiece {
  /** Milliseconds since the epoch. */
  at: number;
  cardId: string;
  /** Change of done hours against the card's previous line; negative when progress went back. */
  hours: number;
  fromFill: number;
  fill: number;
  /** On set-aside pieces only: the `from` of the span that holds the piece. */
  from?: string;
}

export interface ProgressPieces {
  counted: ProgressPiece[];
  setAside: ProgressPiece[];
}

/** A card's `createdAt` text, or nothing when the card is unknown. */
export type CreatedAtOf = (cardId: string) => string | undefined;

/** Parsed time of an ISO text, or nothing when it is not a text that parses. */
function parseTime(value: unknown): number | undefined {
  if (!isString(value)) return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : time;
}

/** The line as written to the log: compact JSON in the field order of the format, then "\n". */
export function progressLineText(line: ProgressLine): string {
  const ordered: Record<string, unknown> = {
    at: line.at,
    cardId: line.cardId,
    fill: line.fill,
    doneHours: line.doneHours,
  };
  if (line.correction !== undefined) ordered.correction = line.correction;
  if (line.title !== undefined) ordered.title = line.title;
  if (line.type !== undefined) ordered.type = line.type;
  return `${JSON.stringify(ordered)}\n`;
}

/** The valid correction of a line, or nothing: then the line is an ordinary line. */
export function correctionOf(line: unknown): ProgressCorrection | undefined {
  if (!isRecord(line) || !isRecord(line.correction)) return undefined;
  const { kind, from, to } = line.correction;
  if (!isString(from) || parseTime(from) === undefined) return undefined;
  if (kind === "restored") return { kind, from };
  if (kind === "set-aside" && isString(to) && parseTime(to) !== undefined)
    return { kind, from, to };
  return undefined;
}

interface TimedLine {
  line: ProgressLine;
  time: number;
  correction?: ProgressCorrection;
}

/**
 * Lines with a card id and a time that parses, with their parsed times. A line without a
 * place in time or a card cannot be a piece of anyone's work.
 */
function timedLinesByCard(lines: readonly unknown[]): Map<string, TimedLine[]> {
  const byCard = new Map<string, TimedLine[]>();
  for (const value of lines) {
    if (!isRecord(value) || !isString(value.cardId)) continue;
    const time = parseTime(value.at);
    if (time === undefined) continue;
    const line = value as unknown as ProgressLine;
    const entry: TimedLine = { line, time, correction: correctionOf(value) };
    const list = byCard.get(line.cardId);
    if (list) list.push(entry);
    else byCard.set(line.cardId, [entry]);
  }
  return byCard;
}

/** The spans set aside after walking the card's lines in time order, in the order first set. */
function spansOf(timed: readonly TimedLine[]): Map<string, { from: number; to: number }> {
  const spans = new Map<string, { from: number; to: number }>();
  for (const { correction } of timed) {
    if (correction?.kind === "set-aside") {
      spans.set(correction.from, {
        from: parseTime(correction.from) as number,
        to: parseTime(correction.to) as number,
      });
    } else if (correction?.kind === "restored") {
      spans.delete(correction.from);
    }
  }
  return spans;
}

/** A number the log can count with: a stored value that is not a finite number counts 0. */
function countable(value: unknown): number {
  return isFiniteNumber(value) ? value : 0;
}

function piecesOfCard(
  cardId: string,
  timed: TimedLine[],
  createdAtOf: CreatedAtOf,
  into: ProgressPieces,
): void {
  timed.sort((a, b) => a.time - b.time);
  const spans = spansOf(timed);
  // A line whose done hours are not a number says nothing about the level of the card.
  const ordinary = timed.filter(
    (entry) => entry.correction === undefined && isFiniteNumber(entry.line.doneHours),
  );
  if (ordinary.length === 0) return;
  const created = parseTime(createdAtOf(cardId));
  const threshold = created !== undefined ? created + newCardGraceMs : ordinary[0].time;
  let previousDone = 0;
  let previousFill = 0;
  for (const { line, time } of ordinary) {
    const done = line.doneHours;
    const fill = countable(line.fill);
    const change = done - previousDone;
    const fromFill = previousFill;
    previousDone = done;
    previousFill = fill;
    if (time <= threshold || change === 0) continue;
    const piece: ProgressPiece = { at: time, cardId, hours: change, fromFill, fill };
    let holder: string | undefined;
    for (const [from, span] of spans) if (span.from <= time && time <= span.to) holder = from;
    if (holder === undefined) into.counted.push(piece);
    else into.setAside.push({ ...piece, from: holder });
  }
}

/** The work the log records, card by card: counted pieces and pieces set aside, each by time. */
export function progressPieces(
  lines: readonly unknown[],
  createdAtOf: CreatedAtOf,
): ProgressPieces {
  const pieces: ProgressPieces = { counted: [], setAside: [] };
  for (const [cardId, timed] of timedLinesByCard(lines))
    piecesOfCard(cardId, timed, createdAtOf, pieces);
  pieces.counted.sort((a, b) => a.at - b.at);
  pieces.setAside.sort((a, b) => a.at - b.at);
  return pieces;
}

export function countedWork(lines: readonly unknown[], createdAtOf: CreatedAtOf): ProgressPiece[] {
  return progressPieces(lines, createdAtOf).counted;
}

/** A correction line for the card, carrying the level of its latest ordinary line. */
export function correctionLine(
  lines: readonly unknown[],
  cardId: string,
  correction: ProgressCorrection,
  time: number | Date,
): ProgressLine {
  let latest: TimedLine | undefined;
  for (const entry of timedLinesByCard(lines).get(cardId) ?? []) {
    if (entry.correction !== undefined) continue;
    if (latest === undefined || entry.time >= latest.time) latest = entry;
  }
  const source = latest?.line;
  const line: ProgressLine = {
    at: new Date(time).toISOString(),
    cardId,
    fill: countable(source?.fill),
    doneHours: countable(source?.doneHours),
    correction,
  };
  if (source !== undefined && isString(source.title)) line.title = source.title;
  if (source !== undefined && isString(source.type)) line.type = source.type;
  return line;
}
