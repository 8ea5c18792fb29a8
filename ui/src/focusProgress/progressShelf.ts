// The shelf of weekly piles: one column per week, months side by side on their boards, each
// week's cards as pieces as thick as the hours of work on them.
import type { Card } from "../model/card";
import { createIcon } from "../model/icons";
import { kindLabels } from "../model/kinds";
import { formatHours } from "../model/labels";
import { monthNames } from "../tracking/pace";
import type { ProgressReport, ReportLine, ReportWeek } from "./progressReport";
import {
  lineKind,
  lineTitle,
  pieceLook,
  pieceMaterial,
  weekRangeText,
  weekTitle,
} from "./progressTexts";

/** Room kept above the tallest pile. */
export const shelfHeadroomPx = 272;

/** The shelf never scales below this height's worth of piles. */
const minPileRoomPx = 120;

/** The largest scale, for weeks with little work. */
export const maxPxPerHour = 26;

const minPiecePx = 5;
const pieceTitlePx = 15;
const pieceHoursPx = 22;
const tallPiecePx = 44;
const ghostPiecesPx = [46, 32, 24];

/** The scale key shows the first of these steps that is at least this tall. */
const scaleStepsHours = [1, 5, 10, 50, 100, 500, 1000];
const minScaleMarkPx = 14;

/** Each piece's top face, drawn above its front (`--piece-depth` in progress.css). */
export const pieceDepthPx = 12;

/** Halvings of the scale that find the largest one a pile fits at, to well under a pixel. */
const scaleSearchSteps = 32;

/** The height a week's pile stands at this scale: every piece's front and its top face. */
export function pileHeight(week: Pick<ReportWeek, "lines">, pxPerHour: number): number {
  let height = 0;
  for (const line of week.lines) height += pieceThickness(line.hours, pxPerHour) + pieceDepthPx;
  return height;
}

/**
 * The largest scale at or under `scale` at which the pile stands within `room`. A pile of
 * so many pieces that even their thinnest does not fit gets the scale at which its thickest
 * piece is as thin as a piece can be: it is as short as it can be, and no scale helps further.
 */
function scaleThatFits(week: ReportWeek, room: number, scale: number): number {
  if (pileHeight(week, scale) <= room) return scale;
  let low = 0;
  let high = scale;
  for (let step = 0; step < scaleSearchSteps; step++) {
    const middle = (low + high) / 2;
    if (pileHeight(week, middle) <= room) low = middle;
    else high = middle;
  }
  if (low > 0) return low;
  const thickest = Math.max(...week.lines.map((line) => line.hours));
  return thickest > 0 ? Math.min(scale, minPiecePx / thickest) : scale;
}

/**
 * Pixels per hour: as large as the largest scale, but small enough that every week's pile,
 * counted with each piece's top face and with the thinnest pieces at their least, stands
 * in the room the shelf leaves under the summary.
 */
export function shelfScale(report: ProgressReport, trackHeightPx: number): number {
  const room = Math.max(trackHeightPx - shelfHeadroomPx, minPileRoomPx);
  let scale = maxPxPerHour;
  for (const week of report.weeks) {
    if (week.lines.length > 0) scale = scaleThatFits(week, room, scale);
  }
  return scale;
}

export function scaleStep(pxPerHour: number): number {
  return scaleStepsHours.find((step) => step * pxPerHour >= minScaleMarkPx) ?? 1000;
}

export function pieceThickness(hours: number, pxPerHour: number): number {
  return Math.max(minPiecePx, Math.round(hours * pxPerHour));
}

function el(tag: string, className: string, text?: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function button(className: string): HTMLButtonElement {
  const element = document.createElement("button");
  element.type = "button";
  element.className = className;
  element.tabIndex = -1;
  return element;
}

export interface ShelfInput {
  report: ProgressReport;
  /** The report's weeks with activity, in order; a week's index in it is its `data-week`. */
  active: readonly ReportWeek[];
  /** The same for months. */
  activeMonths: readonly ProgressReport["months"][number][];
  pxPerHour: number;
  everLogged: boolean;
  /** The newest current cards, newest first, to name the ghost pieces of an empty shelf. */
  newestCards: readonly Card[];
  now: number;
}

export interface Shelf {
  element: HTMLElement;
  pieceLines: Map<HTMLElement, ReportLine>;
}

function pieceOf(line: ReportLine, pxPerHour: number): HTMLButtonElement {
  const kind = lineKind(line);
  const piece = button(`progress-piece is-${pieceMaterial(kind)}`);
  const thickness = pieceThickness(line.hours, pxPerHour);
  const look = pieceLook(line.cardId);
  piece.style.setProperty("--t", `${thickness}px`);
  piece.style.setProperty("--w", `${look.width}px`);
  piece.style.setProperty("--x", `${look.shift}px`);
  piece.dataset.cloth = String(look.cloth);
  const title = lineTitle(line);
  const tip = [title, kind ? kindLabels[kind] : "", `${formatHours(line.hours)} of progress`];
  if (line.finished) tip.push("finished");
  piece.title = tip.filter(Boolean).join(" · ");
  if (line.card?.cover !== undefined) piece.dataset.cover = line.cardId;
  if (thickness >= pieceTitlePx) {
    const text = el("span", "progress-piece-title", title);
    if (line.finished) text.prepend(createIcon("check"));
    piece.append(text);
  }
  if (thickness >= pieceHoursPx)
    piece.append(el("span", "progress-piece-hours", formatHours(line.hours)));
  if (thickness >= tallPiecePx) piece.classList.add("is-tall");
  return piece;
}

const handHint =
  "Progress on your cards piles up here, week by week. A thicker piece is more hours.";

function handArrow(): SVGSVGElement {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 34 40");
  svg.setAttribute("class", "progress-hand-arrow");
  for (const d of ["M6 2c14 4 20 14 18 32", "M17 27l7 8 6-9"]) {
    const path = document.createElementNS(ns, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

function emptyPile(pile: HTMLElement, week: ReportWeek, input: ShelfInput): void {
  if (!(week.current && !input.everLogged)) {
    pile.append(el("div", "progress-foot"));
    return;
  }
  pile.classList.add("is-new");
  ghostPiecesPx.forEach((px, i) => {
    const ghost = el("div", "progress-ghost");
    ghost.style.setProperty("--t", `${px}px`);
    const card = input.newestCards[i];
    if (card !== undefined) ghost.textContent = card.title.trim() || "Untitled card";
    pile.append(ghost);
  });
  const hand = el("div", "progress-hand", handHint);
  hand.append(handArrow());
  pile.append(hand);
}

function daysLabel(week: ReportWeek, index: number, input: ShelfInput): HTMLElement {
  const text = week.current
    ? week.hours > 0
      ? "This week so far"
      : "This week"
    : weekRangeText(week.start);
  if (index < 0) {
    const label = el("div", "progress-days", text);
    if (!week.current) label.classList.add("is-empty");
    return label;
  }
  const days = button("progress-days");
  days.dataset.week = String(index);
  const hours = week.hours > 0 ? formatHours(week.hours) : "No progress counted";
  days.setAttribute("aria-label", `${weekTitle(week.start, input.now)}, ${hours}`);
  days.append(text, " · ", el("span", "progress-days-hours", hours));
  return days;
}

function weekColumn(week: ReportWeek, input: ShelfInput, pieces: Shelf["pieceLines"]) {
  const index = input.active.indexOf(week);
  const column = el("div", "progress-week");
  if (week.current) column.classList.add("is-current");
  if (week.current && input.everLogged) column.classList.add("is-outlined");
  const pile = el("div", "progress-pile");
  if (index >= 0) {
    column.dataset.week = String(index);
    const open = button("key is-icon progress-open");
    open.title = `Open ${weekTitle(week.start, input.now)} (Enter)`;
    open.dataset.week = String(index);
    open.append(createIcon("calendar"));
    column.append(open);
  }
  if (week.lines.length === 0) emptyPile(pile, week, input);
  // The largest piece lies at the bottom of the pile.
  for (const line of week.lines) {
    const piece = pieceOf(line, input.pxPerHour);
    pieces.set(piece, line);
    pile.prepend(piece);
  }
  column.append(pile);
  return { column, days: daysLabel(week, index, input) };
}

function monthCaption(month: ShelfInput["activeMonths"][number], first: boolean, index: number) {
  const name =
    first || month.month === 0
      ? `${monthNames[month.month]} ${month.year}`
      : monthNames[month.month];
  if (index < 0) {
    const caption = el("div", "progress-caption is-empty");
    caption.append(el("span", "progress-caption-text", name));
    return caption;
  }
  const caption = button("progress-caption");
  caption.dataset.month = String(index);
  caption.setAttribute("aria-label", `Open ${monthNames[month.month]} ${month.year}`);
  const weeks = month.weeks.filter((week) => week.lines.length > 0).length;
  const parts = [
    weeks === 1 ? "1 week" : `${weeks} weeks`,
    month.hours > 0 ? formatHours(month.hours) : "0h",
  ];
  const finished = month.lines.filter((line) => line.finished).length;
  if (finished > 0) parts.push(`${finished} finished`);
  const text = el("span", "progress-caption-text", name);
  text.append(el("span", "progress-caption-parts", parts.join(" · ")), createIcon("chevron"));
  caption.append(text);
  return caption;
}

export function buildShelf(input: ShelfInput): Shelf {
  const pieceLines = new Map<HTMLElement, ReportLine>();
  const shelf = el("div", "progress-months");
  input.report.months.forEach((month, m) => {
    const box = el("div", "progress-month");
    box.style.setProperty("--weeks", String(month.weeks.length));
    for (const week of month.weeks) {
      const { column, days } = weekColumn(week, input, pieceLines);
      const cell = el("div", "progress-cell");
      cell.append(column, el("div", "progress-board"), days);
      box.append(cell);
    }
    box.append(monthCaption(month, m === 0, input.activeMonths.indexOf(month)));
    shelf.append(box);
  });
  shelf.append(el("div", "progress-end"));
  return { element: shelf, pieceLines };
}
