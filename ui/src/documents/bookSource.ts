// What the book view needs of an opened book. The EPUB reader's book is one; a test can
// stand in with a few chapters of its own.
import type { Root } from "mdast";

export interface BookSourceChapter {
  root: Root;
  words: number;
  /** For each top-level block, the chapter's words before it. */
  blockStarts: readonly number[];
  /** Element id → the chapter's words at that element. */
  anchors: ReadonlyMap<string, number>;
}

export interface BookSourceEntry {
  title: string;
  path: string;
  fragment?: string;
  depth: number;
}

export interface BookSource {
  readonly package: { direction: "rtl" | "ltr"; toc: readonly BookSourceEntry[] };
  chapterIndex(path: string): number | undefined;
  chapter(index: number): BookSourceChapter;
  eachChapter(visit: (chapter: BookSourceChapter, index: number) => void): Promise<void>;
  file(path: string): { bytes: Uint8Array; mediaType: string } | undefined;
}
