// Ink: short text labels written on the canvas and arrows between cards or free points,
// with the tolerant reader of stored ink and the list operations (none mutates its input).
import type { Point, Rect } from "./rect";
import { isFiniteNumber, isRecord, isString } from "./read";
import { firstCharacters } from "./text";

export const inkColours = ["clay", "plum", "teal", "graphite"] as const;

export type InkColour = (typeof inkColours)[number];

export const defaultInkColour: InkColour = "clay";

/** Longest label text, in characters: labels are short notes, not paragraphs. */
export const maxLabelCharacters = 60;

/**
 * A label's line height and its characters' widths, as shares of its text size, a little more
 * than the hand font's own (a line of 1.35 sizes; Latin letters at most 0.68 of a size wide, a
 * CJK character or an emoji a whole size): a box estimated without drawing the label that holds
 * it as drawn.
 */
const labelLineShare = 1.4;
const labelCharacterShare = 0.7;
const wideCharacterShare = 1.1;
/** From here on, characters are drawn a whole size wide: CJK scripts, full-width forms, emoji. */
const firstWideCodePoint = 0x2e80;

export interface InkLabel {
  id: string;
  /** One line of at most 60 characters. */
  text: string;
  x: number;
  y: number;
  /** Text size in canvas units. */
  sizeWorld: number;
  colour: InkColour;
}

export type ArrowEnd = { kind: "card"; cardId: string } | { kind: "point"; x: number; y: number };

export interface InkArrow {
  id: string;
  from: ArrowEnd;
  to: ArrowEnd;
  /** Stroke width in canvas units. */
  widthWorld: number;
  colour: InkColour;
}

export interface Ink {
  labels: InkLabel[];
  arrows: InkArrow[];
}

/** Where each card lies, by id; nothing for a card that is not on the canvas. */
export type CardLookup = (cardId: string) => Rect | undefined;

/** A fresh ink with no labels and no arrows. */
export function emptyInk(): Ink {
  return { labels: [], arrows: [] };
}

/** A stored colour: one of the four; older files' "red" and any other text read as clay. */
function readColour(value: unknown): InkColour {
  if (typeof value === "string" && (inkColours as readonly string[]).includes(value)) {
    return value as InkColour;
  }
  return defaultInkColour;
}

/** One line: white space runs as one blank, trimmed, at most 60 characters. */
export function cleanLabelText(text: string): string {
  return firstCharacters(text.replace(/\s+/g, " ").trim(), maxLabelCharacters);
}

const isPositive = (value: unknown): value is number => isFiniteNumber(value) && value > 0;

export function parseInkLabel(value: unknown): InkLabel | undefined {
  if (!isRecord(value) || !isString(value.id) || !isString(value.text)) return undefined;
  if (!isFiniteNumber(value.x) || !isFiniteNumber(value.y) || !isPositive(value.sizeWorld)) {
    return undefined;
  }
  const text = cleanLabelText(value.text);
  if (text === "") return undefined;
  const { id, x, y, sizeWorld } = value;
  return { id, text, x, y, sizeWorld, colour: readColour(value.colour) };
}

function parseArrowEnd(value: unknown): ArrowEnd | undefined {
  if (!isRecord(value)) return undefined;
  if (value.kind === "card" && isString(value.cardId)) {
    return { kind: "card", cardId: value.cardId };
  }
  if (value.kind === "point" && isFiniteNumber(value.x) && isFiniteNumber(value.y)) {
    return { kind: "point", x: value.x, y: value.y };
  }
  return undefined;
}

export function parseInkArrow(value: unknown): InkArrow | undefined {
  if (!isRecord(value) || !isString(value.id) || !isPositive(value.widthWorld)) return undefined;
  const from = parseArrowEnd(value.from);
  const to = parseArrowEnd(value.to);
  if (!from || !to) return undefined;
  return { id: value.id, from, to, widthWorld: value.widthWorld, colour: readColour(value.colour) };
}

function parseList<T>(value: unknown, parse: (entry: unknown) => T | undefined): T[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    const parsed = parse(entry);
    return parsed === undefined ? [] : [parsed];
  });
}

/** Stored ink read tolerantly: invalid labels and arrows are dropped one by one. */
export function parseInk(value: unknown): Ink {
  if (!isRecord(value)) return emptyInk();
  return {
    labels: parseList(value.labels, parseInkLabel),
    arrows: parseList(value.arrows, parseInkArrow),
  };
}

export function isInkEmpty(ink: Ink): boolean {
  return ink.labels.length === 0 && ink.arrows.length === 0;
}

function putById<T extends { id: string }>(list: T[], item: T): T[] {
  const index = list.findIndex((entry) => entry.id === item.id);
  if (index < 0) return [...list, item];
  if (list[index] === item) return list;
  return list.map((entry, i) => (i === index ? item : entry));
}

export function putLabel(ink: Ink, label: InkLabel): Ink {
  const labels = putById(ink.labels, label);
  return labels === ink.labels ? ink : { ...ink, labels };
}

export function putArrow(ink: Ink, arrow: InkArrow): Ink {
  const arrows = putById(ink.arrows, arrow);
  return arrows === ink.arrows ? ink : { ...ink, arrows };
}

export function removeLabel(ink: Ink, id: string): Ink {
  if (!ink.labels.some((label) => label.id === id)) return ink;
  return { ...ink, labels: ink.labels.filter((label) => label.id !== id) };
}

export function removeArrow(ink: Ink, id: string): Ink {
  if (!ink.arrows.some((arrow) => arrow.id === id)) return ink;
  return { ...ink, arrows: ink.arrows.filter((arrow) => arrow.id !== id) };
}

const endsAtCard = (end: ArrowEnd, cardId: string) => end.kind === "card" && end.cardId === cardId;

/** The ink without the arrows that have an end at the card; the same ink when there is none. */
export function removeCardArrows(ink: Ink, cardId: string): Ink {
  const kept = ink.arrows.filter((a) => !endsAtCard(a.from, cardId) && !endsAtCard(a.to, cardId));
  return kept.length === ink.arrows.length ? ink : { ...ink, arrows: kept };
}

export function createCardArrow(
  id: string,
  fromCardId: string,
  toCardId: string,
  width: number,
): InkArrow {
  return {
    id,
    from: { kind: "card", cardId: fromCardId },
    to: { kind: "card", cardId: toCardId },
    widthWorld: width,
    colour: defaultInkColour,
  };
}

export function isCardToCardArrow(arrow: InkArrow): boolean {
  return arrow.from.kind === "card" && arrow.to.kind === "card";
}

/** Another arrow joins the same two cards the other way round. */
export function hasReverseArrow(ink: Ink, arrow: InkArrow): boolean {
  const { from, to } = arrow;
  if (from.kind !== "card" || to.kind !== "card") return false;
  return ink.arrows.some(
    (other) =>
      other.id !== arrow.id &&
      endsAtCard(other.from, to.cardId) &&
      endsAtCard(other.to, from.cardId),
  );
}

export function reverseArrow(arrow: InkArrow): InkArrow {
  return { ...arrow, from: arrow.to, to: arrow.from };
}

function movedEnd(end: ArrowEnd, dx: number, dy: number): ArrowEnd {
  return end.kind === "point" ? { kind: "point", x: end.x + dx, y: end.y + dy } : end;
}

/** The arrow with its point ends moved; card ends stay with their cards. */
export function moveArrowPoints(arrow: InkArrow, dx: number, dy: number): InkArrow {
  if ((dx === 0 && dy === 0) || (arrow.from.kind === "card" && arrow.to.kind === "card")) {
    return arrow;
  }
  return { ...arrow, from: movedEnd(arrow.from, dx, dy), to: movedEnd(arrow.to, dx, dy) };
}

export function copyLabelAt(label: InkLabel, point: Point, newId: string): InkLabel {
  return { ...label, id: newId, x: point.x, y: point.y };
}

/** A copy whose point ends are moved together so that their mean lies at the point. */
export function copyArrowAt(arrow: InkArrow, point: Point, newId: string): InkArrow {
  const points = [arrow.from, arrow.to].filter((end) => end.kind === "point");
  if (points.length === 0) return { ...arrow, id: newId };
  const meanX = points.reduce((sum, end) => sum + end.x, 0) / points.length;
  const meanY = points.reduce((sum, end) => sum + end.y, 0) / points.length;
  return { ...moveArrowPoints(arrow, point.x - meanX, point.y - meanY), id: newId };
}

/**
 * The box the label's text covers on the canvas, from its top-left point, estimated without
 * drawing it: what new material placed near it keeps clear of.
 */
export function labelBounds(label: InkLabel): Rect {
  let shares = 0;
  for (const character of label.text) {
    const wide = (character.codePointAt(0) ?? 0) >= firstWideCodePoint;
    shares += wide ? wideCharacterShare : labelCharacterShare;
  }
  return {
    x: label.x,
    y: label.y,
    w: shares * label.sizeWorld,
    h: label.sizeWorld * labelLineShare,
  };
}
