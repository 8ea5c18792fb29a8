// The pure side of the PDF view: where each page of the column lies, which page is in view,
// which pages are near it, and how a column taller than a scroller may be is scrolled.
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

/** Space between two pages of the column, in px. */
export const pdfPageGapPx = 12;

/**
 * Most pages near the view at once, each a place in the page and a picture asked for. A screen
 * shows a few pages of any honest shape; a document of slivers (pages a hundred times as wide
 * as they are tall) would otherwise put hundreds of pages within a screen of the view, and
 * has only the ones nearest the middle of it drawn.
 */
export const maxNearPages = 48;

/**
 * Tallest the column is laid out, in px: well within the 33,554,431 px a layout engine places
 * an element at (its positions are 1/64 px in 32 bits), so that the last page of a long
 * document still lands where it is put. A longer column is scrolled through a scroll range of
 * this height (`scrollMap`).
 */
export const maxColumnPx = 2 ** 24;

/** A link on a page: its box as fractions of the page, and its address or destination page. */
export type PdfLink = PageLink;

/**
 * The one-based page whose top is the last at or above the line, the tops measured from the
 * top of the scroller's content by `topOf` (zero-based) in increasing order; 1 when none is.
 */
export function pageAtLine(count: number, topOf: (index: number) => number, line: number): number {
  return Math.max(0, lastIndexAtOrBelow(count, topOf, line)) + 1;
}

/**
 * The pages of a document laid out one under another at a width, each as tall as its shape
 * makes it: a page not yet drawn takes the first page's shape. Tops are sums over the pages
 * above, kept in a tree of sums so that a page's shape learned, or a top read, costs a few
 * dozen steps however long the document is, and nothing is made per page but a number.
 */
export class PageColumn {
  /** Each page's height over its width, where known; NaN where it takes the first page's. */
  private readonly ratios: Float64Array;
  /** A tree of sums (Fenwick's) of each known ratio's difference from the first page's. */
  private readonly differences: Float64Array;
  private width = 0;

  constructor(
    readonly count: number,
    /** The first page's height over its width, which every page takes until it is drawn. */
    private readonly firstRatio: number,
  ) {
    this.ratios = new Float64Array(count).fill(Number.NaN);
    this.differences = new Float64Array(count + 1);
  }

  get widthPx(): number {
    return this.width;
  }

  setWidth(widthPx: number): void {
    this.width = widthPx;
  }

  /** Gives a page its own shape; false when it already had it. */
  setRatio(index: number, ratio: number): boolean {
    if (!(index >= 0 && index < this.count) || !(ratio > 0 && Number.isFinite(ratio))) {
      return false;
    }
    const before = this.ratioOf(index);
    if (ratio === before) return false;
    this.ratios[index] = ratio;
    for (let i = index + 1; i <= this.count; i += i & -i) this.differences[i] += ratio - before;
    return true;
  }

  ratioOf(index: number): number {
    const ratio = this.ratios[index];
    return ratio === undefined || Number.isNaN(ratio) ? this.firstRatio : ratio;
  }

  heightOf(index: number): number {
    return this.width * this.ratioOf(index);
  }

  /** The page's top from the top of the column, in px. */
  topOf(index: number): number {
    let difference = 0;
    for (let i = index; i > 0; i -= i & -i) difference += this.differences[i]!;
    return index * pdfPageGapPx + this.width * (index * this.firstRatio + difference);
  }

  /** The column's height, in px. */
  get heightPx(): number {
    if (this.count === 0) return 0;
    return this.topOf(this.count - 1) + this.heightOf(this.count - 1);
  }

  /** The zero-based page whose top is the last at or above `y`; 0 when none is. */
  indexAt(y: number): number {
    return pageAtLine(this.count, (index) => this.topOf(index), y) - 1;
  }
}

/** The zero-based first and last pages near the view, both included. */
export interface NearPages {
  first: number;
  last: number;
}

/**
 * The pages within one view's height above and below the view whose top lies `viewTop` px
 * below the column's top, at most `most` of them: past that, those nearest the view's middle.
 * None without pages.
 */
export function nearPages(
  column: PageColumn,
  viewTop: number,
  viewPx: number,
  most = maxNearPages,
): NearPages | null {
  if (column.count === 0) return null;
  const first = column.indexAt(viewTop - viewPx);
  const last = column.indexAt(viewTop + 2 * viewPx);
  if (last - first < most) return { first, last };
  const middle = column.indexAt(viewTop + viewPx / 2);
  const start = Math.max(first, Math.min(middle - Math.floor(most / 2), last - most + 1));
  return { first: start, last: start + most - 1 };
}

/**
 * How a column of `columnPx` is scrolled in a view of `viewPx` when it is laid out at most
 * `maxColumnPx` tall: the column's own places (virtual, from its top) against the places of the
 * scroll range (real, from the top of the laid-out box). Where the column fits, the two are
 * the same. A longer column maps the range between the box's first and last views onto the
 * column's, in proportion, so that the scroll bar still spans the whole document; above and
 * below that, they move together.
 */
export class ScrollMap {
  /** The laid-out box's height, in px. */
  readonly boxPx: number;
  /** Column px a px of the scroll range stands for between the first and last views. */
  readonly factor: number;

  constructor(
    readonly columnPx: number,
    readonly viewPx: number,
  ) {
    this.boxPx = Math.min(columnPx, maxColumnPx);
    const span = this.boxPx - viewPx;
    this.factor = columnPx > this.boxPx && span > 0 ? (columnPx - viewPx) / span : 1;
  }

  /** Whether the column is longer than it is laid out. */
  get squeezed(): boolean {
    return this.factor !== 1;
  }

  /** The column's place shown where the scroll range stands at `real`. */
  virtualOf(real: number): number {
    if (!this.squeezed || real <= 0) return real;
    const span = this.boxPx - this.viewPx;
    if (real <= span) return real * this.factor;
    return real - span + (this.columnPx - this.viewPx);
  }

  /** Where the scroll range stands to show the column's place `virtual`. */
  realOf(virtual: number): number {
    if (!this.squeezed || virtual <= 0) return virtual;
    const last = this.columnPx - this.viewPx;
    if (virtual <= last) return virtual / this.factor;
    return virtual - last + (this.boxPx - this.viewPx);
  }
}
