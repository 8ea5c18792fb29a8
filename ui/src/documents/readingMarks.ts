// A reading position as the card's progress: which positions are worth reporting, and the
// line that names the place being read.
import { progressAtPart } from "../model/progress";
import type { BookPosition } from "./bookPlaces";
import type { PdfPosition } from "./pdfLayout";

/** Fewest words a book position must move before it is reported as progress. */
export const minBookMoveWords = 25;

/** Deepest indent of a contents entry: deeper entries line up with this level. */
export const maxContentsDepth = 3;

/** Indent of one contents level, in px. */
export const contentsIndentPx = 14;

export interface ReadingMark {
  key: string;
  fraction: number;
}

export function pdfReadingMark(position: PdfPosition): ReadingMark {
  return {
    key: `${position.page}:${position.atEnd}`,
    fraction: progressAtPart(position.page, position.pages, position.atEnd),
  };
}

export function bookReadingMark(position: BookPosition): ReadingMark {
  const { place, atEnd } = position;
  return {
    key: `${place.chapter}:${place.words}:${atEnd}`,
    fraction: atEnd ? 1 : position.fraction,
  };
}

/** The smallest change of fraction that a book reports: `minBookMoveWords` of its words. */
export function bookMinMove(totalWords: number): number {
  return totalWords > 0 ? minBookMoveWords / totalWords : 0;
}

/**
 * Whether a settled mark is reported after the last one: a new place, and either a change
 * of the end state or a move of at least `minMove`.
 */
export function isReportableMark(last: ReadingMark, mark: ReadingMark, minMove: number): boolean {
  if (mark.key === last.key) return false;
  const sameEndState = mark.fraction >= 1 === last.fraction >= 1;
  return !(sameEndState && Math.abs(mark.fraction - last.fraction) < minMove);
}

export function pdfPageLine(position: PdfPosition): string {
  return position.pages > 0 ? `p. ${position.page} of ${position.pages}` : "";
}

export function bookPageLine(fraction: number, entryTitle: string | undefined): string {
  const percent = `${Math.floor(fraction * 100)}%`;
  return entryTitle ? `${entryTitle} · ${percent}` : percent;
}

export function contentsIndent(depth: number): number {
  return Math.min(Math.max(depth, 0), maxContentsDepth) * contentsIndentPx;
}
