// What the book view needs of an opened book. The book read in its own process is one
// (remoteBook.ts); a test can stand in with a few chapters of its own.
import type { Root } from "mdast";

export interface BookSourceChapter {
  root: Root;
  words: number;
  /** For each top-level block, the chapter's words before it. */
  blockStarts: readonly number[];
  /** Element id → the chapter's words at that element. */
  anchors: ReadonlyMap<string, number>;
  /** The chapter's pictures, by the book paths its tree names them with. */
  pictures: ReadonlyMap<string, BookSourcePicture>;
}

/** A picture of a chapter: its bytes, and its size in pixels, as it was drawn. */
export interface BookSourcePicture {
  blob: Blob;
  width: number;
  height: number;
}

export interface BookSourceEntry {
  title: string;
  path: string;
  fragment?: string;
  depth: number;
}

export interface BookSource {
  readonly package: { direction: "rtl" | "ltr"; toc: readonly BookSourceEntry[] };
  /** The chapter that holds the place of a path and, optionally, a fragment in it. */
  locate(path: string, fragment?: string): number | undefined;
  /** The words of every chapter, in their order. */
  chapterWords(): readonly number[];
  chapter(index: number): Promise<BookSourceChapter>;
}
