// Places in a book that do not depend on layout: a chapter and a number of words into it,
// and the whole book's fraction as words read over all words. The end of a chapter and the
// start of the next are the same count of words; a reader scrolled just past a chapter's last
// words still reads that chapter, so its end is kept a hair of a word before the next start.
import { lastIndexAtOrBelow } from "./offsets";

/**
 * The share of a word by which a chapter's end comes before the next chapter's start: far
 * below a word, so the fraction stays what the words say, and far above the rounding of a
 * fraction of even the longest book, so the place comes back as it was.
 */
export const chapterEndShare = 0.25;

export interface BookPlace {
  chapter: number;
  words: number;
}

export interface BookPosition {
  place: BookPlace;
  /** 0 to 1 of the whole book. */
  fraction: number;
  atEnd: boolean;
  /** Index of the table-of-contents entry being read, -1 when none. */
  entry: number;
}

export interface ChapterSizes {
  /** For each chapter, the words of the chapters before it. */
  starts: number[];
  total: number;
}

export function chapterSizes(wordCounts: readonly number[]): ChapterSizes {
  const starts: number[] = [];
  let total = 0;
  for (const words of wordCounts) {
    starts.push(total);
    total += Number.isFinite(words) && words > 0 ? words : 0;
  }
  return { starts, total };
}

function chapterWords(sizes: ChapterSizes, chapter: number): number {
  const next = chapter + 1 < sizes.starts.length ? sizes.starts[chapter + 1]! : sizes.total;
  return next - sizes.starts[chapter]!;
}

export function fractionOfPlace(sizes: ChapterSizes, place: BookPlace, atEnd: boolean): number {
  if (atEnd) return 1;
  if (sizes.total <= 0) return 0;
  if (place.chapter >= sizes.starts.length) return 1;
  const chapter = Math.max(0, place.chapter);
  const size = chapterWords(sizes, chapter);
  const words = Math.min(Math.max(place.words, 0), size);
  const read = sizes.starts[chapter]! + words;
  // The end of a chapter with words, before the book's end, is not the next chapter's start.
  const end = size > 0 && words === size && read < sizes.total ? chapterEndShare : 0;
  return Math.min(1, (read - end) / sizes.total);
}

/** The last chapter with words before `chapter`, which starts at the count of words. */
function chapterEndingAt(sizes: ChapterSizes, chapter: number, words: number): number {
  let ending = chapter;
  while (ending > 0 && sizes.starts[ending]! >= words) ending -= 1;
  return ending;
}

export function placeOfFraction(sizes: ChapterSizes, fraction: number): BookPlace {
  const count = sizes.starts.length;
  if (count === 0 || sizes.total <= 0) return { chapter: 0, words: 0 };
  const share = Number.isFinite(fraction) ? Math.min(Math.max(fraction, 0), 1) : 0;
  const exact = share * sizes.total;
  const target = Math.round(exact);
  if (target <= 0) return { chapter: 0, words: 0 };
  let chapter = lastAtOrBelow(sizes.starts, target);
  if (exact < target - chapterEndShare / 2 && sizes.starts[chapter] === target) {
    const ending = chapterEndingAt(sizes, chapter, target);
    return { chapter: ending, words: target - sizes.starts[ending]! };
  }
  // Empty chapters at the end start at the total too: the place is in the last one with words.
  while (target === sizes.total && chapter > 0 && sizes.starts[chapter] === sizes.total) {
    chapter -= 1;
  }
  return { chapter, words: target - sizes.starts[chapter]! };
}

/** The index of the last of the ascending numbers that is not greater than the value (0 when none). */
export function lastAtOrBelow(ascending: readonly number[], value: number): number {
  return Math.max(
    0,
    lastIndexAtOrBelow(ascending.length, (i) => ascending[i]!, value),
  );
}
