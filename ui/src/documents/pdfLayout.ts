// The pure side of the PDF view: which page is in view.
import type { PageLink } from "../documentProcess/protocol";
import { lastIndexAtOrBelow } from "./offsets";

export interface PdfPosition {
  /** One-based page in view. */
  page: number;
  pages: number;
  /** Scrolled to within `pdfEndTolerancePx` of the bottom (false without pages). */
  atEnd: boolean;
}

/** Distance from the bottom, in px, that counts as the end of the document. */
export const pdfEndTolerancePx = 2;

/** A link on a page: its box as fractions of the page, and its address or destination page. */
export type PdfLink = PageLink;

/**
 * The one-based page whose top is the last at or above the line, the tops measured from the
 * top of the scroller's content by `topOf` (zero-based) in increasing order; 1 when none is.
 */
export function pageAtLine(count: number, topOf: (index: number) => number, line: number): number {
  return Math.max(0, lastIndexAtOrBelow(count, topOf, line)) + 1;
}
