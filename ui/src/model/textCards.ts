// Note and text cards, whose content is their own Markdown file: their hours come
// from the words of that text.
import type { Card, Estimate } from "./card";
import { minCardHours } from "./constants";
import { newId } from "./ids";
import { countMarkdownWords, titleFromText, untitled } from "./markdownText";
import { hoursForBasis } from "./rates";
import type { ReadingRates } from "./rates";
import { rectCenteredAt } from "./rect";
import type { Point, Rect } from "./rect";
import { aspectForKind, centeredRect, drawnCardSize, rectHours, sizeForHours } from "./sizes";
import { resizeToHours } from "./timeModel";

/** Hours of a text without words: the user sizes it. */
const wordlessHours = 1;

/** The title of a card made by hand before its text names it. */
export const newCardTitle = "New card";

export interface TextEstimate {
  hours: number;
  estimate: Estimate;
}

/** Hours from a Markdown text's words; a text without words is a one-hour manual card. */
export function estimateFromText(text: string, rates: ReadingRates): TextEstimate {
  const count = countMarkdownWords(text);
  if (count === 0) return { hours: wordlessHours, estimate: { kind: "manual" } };
  const basis = { measure: "words", count } as const;
  return {
    hours: Math.max(minCardHours, hoursForBasis(basis, rates)),
    estimate: { kind: "derived", basis },
  };
}

export interface TextCardOptions {
  rates: ReadingRates;
  /** The canvas-relative path of the card's Markdown file, for its id. */
  contentPath: (id: string) => string;
  now?: Date;
}

/** A new document card sized by its text's words, centred on a point. */
export function createTextCard(text: string, center: Point, options: TextCardOptions): Card {
  const now = options.now ?? new Date();
  const id = newId(now.getTime());
  const { hours, estimate } = estimateFromText(text, options.rates);
  const size = sizeForHours(hours, aspectForKind("document"));
  const stamp = now.toISOString();
  return {
    id,
    title: titleFromText(text),
    type: "document",
    rect: rectCenteredAt(center, size),
    hours,
    progress: 0,
    source: { kind: "markdown", path: options.contentPath(id) },
    estimate,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

/**
 * A new, empty note card of the drawn rectangle, about its middle: a strip thinner than three to
 * one takes a squarer shape of the same area, and one that holds less than the smallest card
 * grows to it. Its area is its hours, and at any zoom the view still brings it close enough to
 * write in.
 */
export function createNoteCard(rect: Rect, options: Omit<TextCardOptions, "rates">): Card {
  const now = options.now ?? new Date();
  const id = newId(now.getTime());
  const stamp = now.toISOString();
  const size = drawnCardSize(rect);
  const drawn = size === rect ? { ...rect } : centeredRect(rect, size);
  return {
    id,
    title: newCardTitle,
    type: "document",
    rect: drawn,
    hours: rectHours(drawn),
    progress: 0,
    source: { kind: "markdown", path: options.contentPath(id) },
    estimate: { kind: "manual" },
    createdAt: stamp,
    updatedAt: stamp,
  };
}

/** The card sized to its text ("Size to content"). */
export function applyTextEstimate(card: Card, text: string, rates: ReadingRates, now: Date): Card {
  const { hours, estimate } = estimateFromText(text, rates);
  return resizeToHours(card, hours, estimate, now);
}

function withTitle(card: Card, title: string, now: Date): Card {
  return title === card.title ? card : { ...card, title, updatedAt: now.toISOString() };
}

export function applyTextEstimateWithTitle(
  card: Card,
  text: string,
  rates: ReadingRates,
  now: Date,
): Card {
  return withTitle(applyTextEstimate(card, text, rates, now), titleFromText(text), now);
}

/**
 * The card after the user edited its text: the title follows the text, and so do the
 * hours unless the user sized the card by hand.
 */
export function updateFromText(card: Card, text: string, rates: ReadingRates, now: Date): Card {
  const title = titleFromText(text);
  if (card.estimate.kind === "manual") return withTitle(card, title, now);
  const { hours, estimate } = estimateFromText(text, rates);
  if (title === card.title && hours === card.hours && estimate.kind === card.estimate.kind) {
    return card;
  }
  return { ...resizeToHours(card, hours, estimate, now), title, updatedAt: now.toISOString() };
}

/**
 * A card an earlier run left while its text was being written, finished as the end of its
 * writing would have: titled by its text, and measured by it unless it no longer is the
 * blank card that a new card starts as (drawn, or sized by hand), which keeps its size.
 */
export function finishLeftDraft(card: Card, text: string, rates: ReadingRates, now: Date): Card {
  const blank = sizeForHours(wordlessHours, aspectForKind(card.type));
  const asMade =
    card.title === untitled &&
    card.estimate.kind === "manual" &&
    card.hours === wordlessHours &&
    card.rect.w === blank.w &&
    card.rect.h === blank.h;
  return asMade
    ? applyTextEstimateWithTitle(card, text, rates, now)
    : updateFromText(card, text, rates, now);
}
