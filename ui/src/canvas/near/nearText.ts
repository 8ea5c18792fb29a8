// Pure helpers of the close-up card: its sizes from its width on screen, the texts it
// shows, the key that tells when its text must load again, and the holes cut for cards
// drawn above it.
import type { Attachment, Card } from "../../model/card";
import { isDerivedEstimate, isMarkdownCard } from "../../model/card";
import { cardReadablePath } from "../../model/cardOpen";
import { minCardHours } from "../../model/constants";
import { stripTitleHeading } from "../../model/markdownText";
import { clamp, unionStrips } from "../../model/rect";
import type { Rect } from "../../model/rect";
import type { DoneMarkPlacement, DoneMarkState } from "../motion";

/** The card's font grows with its width: one twentieth of it, within these bounds (px). */
const fontOfWidth = 1 / 20;
const minFontPx = 11;
const maxFontPx = 20;
/** The padding is one twenty-sixth of the width, within these bounds (px). */
const padOfWidth = 1 / 26;
const minPadPx = 8;
const maxPadPx = 20;

/** Small texts never shrink below this size (px). */
export const textFloorPx = 11;

/** The holes cut for covering cards lie in a box this much larger than the card, so its shadow and rings show. */
const cutMarginPx = 24;

/** Estimates this close to the smallest card size count as at it (floating-point hours). */
const floorTolerance = 1e-9;

export interface NearMetrics {
  fontPx: number;
  padPx: number;
}

export function nearMetrics(widthPx: number): NearMetrics {
  return {
    fontPx: clamp(widthPx * fontOfWidth, minFontPx, maxFontPx),
    padPx: clamp(widthPx * padOfWidth, minPadPx, maxPadPx),
  };
}

/**
 * The most of its text a face reads: a bound on what a captured page of megabytes costs, for a
 * face magnified far beyond the screen.
 */
export const faceTextBytes = 64 * 1024;
/** The least a face reads: the first paragraphs of a small card cost next to nothing. */
export const minFaceTextBytes = 4 * 1024;
/** The face's text is 0.9 of the card's font, never under 12 px (as in near.css). */
const faceTextOfFont = 0.9;
const minFaceTextPx = 12;
/** A character is at least this wide, and a line this tall (in ems): narrow letters, tight lines. */
const narrowestCharEm = 0.4;
const tightestLineEm = 1.2;
/** Markdown bytes per character shown: room for markup, link addresses and multi-byte letters. */
const bytesPerShownChar = 2;

/**
 * How much of its text a face of this size reads: more than it can show, in whole powers of
 * two so that a growing face reads again only when it doubles. Markdown is read and drawn in
 * one go on the page's thread, so a face reads no more than it shows.
 */
export function faceTextBytesFor(widthPx: number, heightPx: number, fontPx: number): number {
  const textPx = Math.max(fontPx * faceTextOfFont, minFaceTextPx);
  const chars = (widthPx / (textPx * narrowestCharEm)) * (heightPx / (textPx * tightestLineEm));
  const wanted = chars * bytesPerShownChar;
  let bytes = minFaceTextBytes;
  while (bytes < wanted && bytes < faceTextBytes) bytes *= 2;
  return bytes;
}

const attachmentNouns: readonly [Attachment["kind"], string][] = [
  ["note", "note"],
  ["image", "image"],
  ["file", "file"],
  ["link", "link"],
];

/** "1 note and 2 links": the non-zero counts of notes, images, files and links. */
export function attachedText(card: Card): string {
  const pieces = attachmentNouns.flatMap(([kind, noun]) => {
    const count = (card.attachments ?? []).filter((a) => a.kind === kind).length;
    return count === 0 ? [] : [`${count} ${noun}${count === 1 ? "" : "s"}`];
  });
  if (pieces.length <= 1) return pieces.join("");
  return `${pieces.slice(0, -1).join(", ")} and ${pieces[pieces.length - 1]}`;
}

/** A derived estimate at the smallest card size: shown and counted as five minutes. */
export function isAtFloor(card: Card): boolean {
  return isDerivedEstimate(card) && card.hours <= minCardHours + floorTolerance;
}

/** Changes whenever a saved change of the card may have changed its text. */
export function contentKeyOf(card: Card): string {
  return `${cardReadablePath(card) ?? ""}:${card.estimate.kind}:${card.updatedAt}`;
}

/** The text as the card shows it: a captured page without the heading that repeats the title. */
export function pageTextOf(card: Card, text: string): string {
  return isMarkdownCard(card) ? text : stripTitleHeading(text, card.title);
}

function coordinate(value: number): string {
  return String(Math.round(value * 10) / 10);
}

function rectPath(rect: Rect): string {
  const [x, y] = [coordinate(rect.x), coordinate(rect.y)];
  return `M${x} ${y}H${coordinate(rect.x + rect.w)}V${coordinate(rect.y + rect.h)}H${x}Z`;
}

/**
 * The clip path that cuts holes where later cards cover this one (all in screen pixels);
 * empty when nothing covers it.
 */
export function cutAwayPath(rect: Rect, covering: readonly Rect[]): string {
  if (covering.length === 0) return "";
  const box = {
    x: -cutMarginPx,
    y: -cutMarginPx,
    w: rect.w + 2 * cutMarginPx,
    h: rect.h + 2 * cutMarginPx,
  };
  const moved = covering.map((r) => ({ x: r.x - rect.x, y: r.y - rect.y, w: r.w, h: r.h }));
  const strips = unionStrips(moved, box);
  if (strips.length === 0) return "";
  return `path(evenodd, "${[box, ...strips].map(rectPath).join("")}")`;
}

/** What the done mark shows, as text: unchanged placements touch nothing. */
export function doneMarkKey(placement: DoneMarkPlacement, state: DoneMarkState): string {
  return [placement.centreXPx, placement.centreYPx, placement.sizePx, state.shown, state.tick].join(
    ",",
  );
}
