// The texts of the Progress view and its pages: week titles and ranges, how far a card
// moved in a period, piece looks, and the summary's counts.
import { isCardKind, type Card, type CardKind } from "../model/card";
import { kindLabels, kindPluralLabels } from "../model/kinds";
import { formatClock } from "../model/labels";
import { unitsDoneText } from "../model/units";
import { monthNames } from "../tracking/pace";
import type { AddedKind, ReportLine } from "./progressReport";

/** A fill within this of a unit's running share counts that unit as done. */
const unitFillTolerance = 0.000001;

/** Word counts in a delta round to this many words. */
const wordStep = 100;

const shortMonth = (month: number) => monthNames[month].slice(0, 3);

/** "Week of March 2", with the year when it is not the current one. */
export function weekTitle(start: number, now: number): string {
  const day = new Date(start);
  const year = day.getFullYear() === new Date(now).getFullYear() ? "" : `, ${day.getFullYear()}`;
  return `Week of ${monthNames[day.getMonth()]} ${day.getDate()}${year}`;
}

/** "Mar 2–8" within one month, "Mar 30 – Apr 5" across two. */
export function weekRangeText(start: number): string {
  const first = new Date(start);
  const last = new Date(first.getFullYear(), first.getMonth(), first.getDate() + 6);
  if (first.getMonth() === last.getMonth())
    return `${shortMonth(first.getMonth())} ${first.getDate()}–${last.getDate()}`;
  return `${shortMonth(first.getMonth())} ${first.getDate()} – ${shortMonth(last.getMonth())} ${last.getDate()}`;
}

export function monthTitle(year: number, month: number): string {
  return `${monthNames[month]} ${year}`;
}

export function countText(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** "3 books", "1 audio": the kind's label in lower case, singular for one. */
export function addedKindText(kind: AddedKind): string {
  const label = kind.count === 1 ? kindLabels[kind.type] : kindPluralLabels[kind.type];
  return `${kind.count} ${label.toLowerCase()}`;
}

/** The title a line shows: its title, else what became of the card. */
export function lineTitle(line: ReportLine): string {
  const title = line.title?.trim() ?? "";
  if (title !== "") return title;
  return line.card ? "Untitled card" : "Deleted card";
}

export function lineKind(line: ReportLine): CardKind | undefined {
  return isCardKind(line.type) ? line.type : undefined;
}

function pageCountOf(card: Card): number | undefined {
  const basis = card.estimate.kind === "derived" ? card.estimate.basis : undefined;
  if (basis?.measure === "pages") return basis.count;
  if (card.source.kind === "book" && typeof card.source.pages === "number")
    return card.source.pages;
  return undefined;
}

function derivedBasis(card: Card, measure: "duration" | "words"): number | undefined {
  const basis = card.estimate.kind === "derived" ? card.estimate.basis : undefined;
  if (basis?.measure === "duration" && measure === "duration") return basis.seconds;
  if (basis?.measure === "words" && measure === "words") return basis.count;
  return undefined;
}

function unitsDoneAt(card: Card, fill: number): number {
  const units = card.units ?? [];
  const total = units.reduce((sum, unit) => sum + unit.hours, 0);
  if (!(total > 0)) return 0;
  let running = 0;
  let done = 0;
  for (const unit of units) {
    running += unit.hours;
    if (running / total <= fill + unitFillTolerance) done++;
  }
  return done;
}

/**
 * How far the card moved in the period: parts, pages, a clock, words or percentages. Parts read
 * as a move from one count to the next ("3 → 6 of 8 units"): the number moved alone ("3 of 8
 * units") reads as where the card stands.
 */
export function progressDeltaText(line: ReportLine): string | undefined {
  const card = line.card;
  if (card === undefined) return undefined;
  const { fromFill, toFill } = line;
  if ((card.units?.length ?? 0) > 0) {
    const from = unitsDoneAt(card, fromFill);
    const to = unitsDoneAt(card, toFill);
    if (to > from) return `${from} → ${unitsDoneText(card.units!, to)}`;
  }
  const pages = pageCountOf(card);
  if (pages !== undefined)
    return `p. ${Math.round(fromFill * pages)} → p. ${Math.round(toFill * pages)}`;
  const seconds = derivedBasis(card, "duration");
  if (seconds !== undefined)
    return `${formatClock(fromFill * seconds)} → ${formatClock(toFill * seconds)}`;
  const words = derivedBasis(card, "words");
  if (words !== undefined) {
    const rounded = Math.round(((toFill - fromFill) * words) / wordStep) * wordStep;
    if (rounded > 0) return `${rounded.toLocaleString("en-US")} words`;
  }
  return `${Math.round(fromFill * 100)}% → ${Math.round(toFill * 100)}%`;
}

/** 32-bit FNV-1a over the UTF-16 code units: a piece's stable look from its card id. */
export function pieceHash(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export type PieceMaterial = "cloth" | "case" | "kraft";

const caseKinds: ReadonlySet<string> = new Set([
  "video",
  "audio",
  "playlist",
  "podcast",
  "film",
  "series",
]);

export function pieceMaterial(kind: CardKind | undefined): PieceMaterial {
  if (kind === "book") return "cloth";
  if (kind !== undefined && caseKinds.has(kind)) return "case";
  return "kraft";
}

export function pieceLook(cardId: string): { width: number; shift: number; cloth: number } {
  const h = pieceHash(cardId);
  return { width: 152 - (h % 19), shift: (h >>> 8) % 9, cloth: (h >>> 16) % 6 };
}
