// Words and spreads of one chapter laid out in pages: each top-level block spans a range of
// pages, and a place is carried between layouts by the share of its block already read.
import { lastAtOrBelow } from "./bookPlaces";

/** Added before rounding a place within a block down to a page, so that exact pages stay put. */
export const spanEpsilon = 1e-9;

/** The pages of one block, counted from 0. */
export interface PageSpan {
  first: number;
  last: number;
}

/** One chapter's blocks as laid out: where each starts in words, and its pages. */
export interface ChapterPages {
  blockStarts: readonly number[];
  words: number;
  spans: readonly PageSpan[];
  perSpread: number;
}

/** Spans from each block's measured pages; a block without boxes takes the previous block's last page. */
export function spansOf(measured: readonly (readonly number[])[]): PageSpan[] {
  let previous = 0;
  return measured.map((pages) => {
    if (pages.length === 0) return { first: previous, last: previous };
    const span = { first: Math.min(...pages), last: Math.max(...pages) };
    previous = span.last;
    return span;
  });
}

export function pageCountOf(spans: readonly PageSpan[]): number {
  let largest = -1;
  for (const span of spans) largest = Math.max(largest, span.last);
  return Math.max(1, largest + 1);
}

export function spreadCountOf(pageCount: number, perSpread: number): number {
  return Math.max(1, Math.ceil(pageCount / perSpread));
}

function blockWords(layout: ChapterPages, block: number): number {
  const next =
    block + 1 < layout.blockStarts.length ? layout.blockStarts[block + 1]! : layout.words;
  return Math.max(0, next - layout.blockStarts[block]!);
}

export function spreadOfWords(layout: ChapterPages, words: number): number {
  if (words <= 0 || layout.spans.length === 0) return 0;
  const block = lastAtOrBelow(layout.blockStarts, words);
  const span = layout.spans[block]!;
  const size = blockWords(layout, block);
  const share = size > 0 ? Math.min(1, (words - layout.blockStarts[block]!) / size) : 0;
  const page = Math.min(
    span.last,
    Math.floor(span.first + share * (span.last - span.first + 1) + spanEpsilon),
  );
  return Math.floor(page / layout.perSpread);
}

export function wordsAtSpread(layout: ChapterPages, spread: number): number {
  const firstPage = spread * layout.perSpread;
  const block = layout.spans.findIndex((span) => span.last >= firstPage);
  if (block === -1) return layout.words;
  const span = layout.spans[block]!;
  const start = layout.blockStarts[block]!;
  if (span.first >= firstPage) return start;
  const share = (firstPage - span.first) / (span.last - span.first + 1);
  return Math.ceil(start + share * blockWords(layout, block));
}

/** The spread that shows a page. */
export function spreadOfPage(page: number, perSpread: number): number {
  return Math.floor(page / perSpread);
}
