// Measuring an EPUB book: the words of its chapters, its table of contents as parts, its
// title, author and cover.
import { makeResolution } from "./resolutions";
import {
  BookLockedError,
  EpubBook,
  UnreadableBookError,
  chapterText,
  coverExtension,
  noBookText,
  noPackageText,
  notAnEpubText,
} from "../import/epub";
import type { Resolution } from "../model/resolution";
import { unitsFromMarks, type UnitMark } from "../model/unitMarks";

export const pictureBookText = "A book of pictures has no text to measure";
/** A book read as text with no words: the reader gives the same reason for one with nothing. */
export const noBookTextText = noBookText;
/** The reason for any failure the reader did not foresee, in place of the engine's words. */
export const damagedBookText = "The EPUB could not be read: its contents are damaged";

const ownTexts = new Set([noPackageText, notAnEpubText, pictureBookText, noBookTextText]);

/** Whether a failure is one of Pellory's own reasons, which the card shows as it is. */
function isOwnReason(error: unknown): boolean {
  return (
    error instanceof BookLockedError ||
    error instanceof UnreadableBookError ||
    (error instanceof Error && ownTexts.has(error.message))
  );
}

export async function resolveEpub(bytes: Uint8Array): Promise<Resolution> {
  try {
    return await measureBook(bytes);
  } catch (error) {
    if (isOwnReason(error)) throw error;
    console.warn("An EPUB failed to measure", error);
    throw new Error(damagedBookText);
  }
}

async function measureBook(bytes: Uint8Array): Promise<Resolution> {
  const book = EpubBook.open(bytes);
  const words: number[] = [];
  const anchors: Map<string, number>[] = [];
  const texts: string[] = [];
  await book.eachChapter((chapter) => {
    words.push(chapter.words);
    anchors.push(chapter.anchors);
    texts.push(chapterText(chapter.root));
  });
  const starts = [0];
  for (const count of words) starts.push(starts[starts.length - 1] + count);
  const total = starts[starts.length - 1];
  if (total === 0) {
    throw new Error(book.package.reading === "fixed" ? pictureBookText : noBookTextText);
  }
  const marks: UnitMark[] = [];
  for (const entry of book.package.toc) {
    const index = book.chapterIndex(entry.path);
    if (index === undefined) continue;
    const offset = entry.fragment !== undefined ? (anchors[index].get(entry.fragment) ?? 0) : 0;
    const mark: UnitMark = { title: entry.title, start: starts[index] + offset };
    if (entry.section !== undefined) mark.section = entry.section;
    marks.push(mark);
  }
  const units = unitsFromMarks(marks, total, (from, to) => ({
    measure: "words",
    count: to - from,
  }));
  const cover = book.package.cover;
  const extension = cover && coverExtension(cover);
  const coverFile = cover && extension ? book.file(cover.path) : undefined;
  return makeResolution({
    title: book.package.title,
    author: book.package.author,
    basis: { measure: "words", count: total },
    text: texts
      .filter((text) => text !== "")
      .join("\n")
      .trim(),
    units: units.length >= 2 ? units : undefined,
    coverBytes: coverFile && extension ? { bytes: coverFile.bytes, extension } : undefined,
  });
}
