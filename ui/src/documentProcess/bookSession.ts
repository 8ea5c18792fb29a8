// A book opened for the reader: its contents and words with its opening, and each chapter
// converted here, with its pictures drawn anew, when the reader mounts it.
//
// Its pictures cost the window by the pixel, each time they are shown: a chapter may show one
// large picture thousands of times from a book of a few kilobytes. A piece of a chapter is
// bounded by the pixels of the pictures it shows (`maxPiecePicturePixels`) as it is by its
// blocks, counted at the size the header of each picture declares; each picture is handed over
// once with the size it was drawn at, and the showings past the bound, in a block of more, as
// their descriptions.
//
// What the reader lays out costs its window by the block and by the word: WebKit holds some 4 KB
// for each paragraph laid out, so a chapter of 30,000 short paragraphs (within every bound of a
// book) would cost the window well over 100 MB at once, and a paragraph of a million words holds
// its main thread for seconds. A paragraph of text alone longer than `maxBlockWords` is handed
// over as several, cut between words, and a chapter of more than `maxPieceBlocks` blocks or
// `maxPieceWords` words in pieces, each of which the reader mounts as a chapter of its own, only
// near the place read; a piece of a chapter starts on a new page. The contents and links still
// lead to the piece that holds their place.
import type { Image, Paragraph, Parent, Root, RootContent } from "mdast";
import type { BookChapter, EpubBook } from "../import/epub";
import { countWords, isWhiteSpace } from "../model/markdownText";
import { DocumentAskError, unknownAskText, type DocumentSession, type SessionFile } from "./asks";
import { declaredSize, fittedSize, maxBookPicturePixels, redrawnPicture } from "./pictures";
import {
  maxBookPictureSide,
  maxPiecePicturePixels,
  type BookInfo,
  type BookPicture,
  type ChapterAnswer,
  type DocumentAsk,
} from "./protocol";

/** Most top-level blocks one piece of a chapter holds: a long chapter of a long book fits. */
export const maxPieceBlocks = 1_500;
/** Most words one piece of a chapter holds: some two hundred pages. */
export const maxPieceWords = 60_000;
/** Most words one paragraph of text alone is shown as: some fifty pages. */
export const maxBlockWords = 15_000;
/**
 * Most bytes of pictures one chapter carries, as base64: a chapter of photographs at reading
 * size holds a few megabytes; the pictures past this are shown as their descriptions.
 */
export const maxChapterPictureBytes = 48 * 1024 * 1024;
/** Most pictures one chapter carries, for the same reason. */
export const maxChapterPictures = 400;
/**
 * Bytes of a picture read for the size its header declares: a JPEG's frame header follows its
 * other segments (its camera's notes, a small copy of it), which seldom pass this. A picture
 * whose size is not found in them counts as the largest a picture is drawn at.
 */
export const pictureHeaderBytes = 64 * 1024;
/** The pixels a picture whose size is not known before it is drawn counts for. */
const unknownPicturePixels = maxBookPictureSide * maxBookPictureSide;

/** A chapter as the reader is handed it: its blocks, each one's words before it, its words. */
export interface ReaderChapter {
  blocks: RootContent[];
  starts: number[];
  words: number;
}

/** A run of a chapter's blocks as the reader is handed them, shown as a chapter of its own. */
interface Piece {
  chapter: number;
  from: number;
  to: number;
}

/** The paragraph's text when it holds text alone, and more than `maxBlockWords` words of it. */
function longText(block: RootContent, words: number): string | undefined {
  if (block.type !== "paragraph" || words <= maxBlockWords) return undefined;
  const texts = block.children.every((child) => child.type === "text" && child.data === undefined);
  return texts
    ? block.children.map((child) => (child as { value: string }).value).join("")
    : undefined;
}

/** The text cut between words into runs of at most `maxBlockWords` words. */
export function cutBetweenWords(text: string): string[] {
  const runs: string[] = [];
  let from = 0;
  let words = 0;
  let inWord = false;
  for (let at = 0; at < text.length; at++) {
    const space = isWhiteSpace(text.charCodeAt(at));
    if (!space && !inWord) {
      if (words === maxBlockWords) {
        runs.push(text.slice(from, at));
        from = at;
        words = 0;
      }
      words += 1;
    }
    inWord = !space;
  }
  runs.push(text.slice(from));
  return runs;
}

/** The chapter's blocks with each long paragraph of text alone cut into several. */
export function readerChapter(chapter: BookChapter): ReaderChapter {
  const blocks: RootContent[] = [];
  const starts: number[] = [];
  const source = chapter.root.children;
  source.forEach((block, index) => {
    const start = chapter.blockStarts[index] ?? 0;
    const end = chapter.blockStarts[index + 1] ?? chapter.words;
    const text = longText(block, end - start);
    if (text === undefined) {
      blocks.push(block);
      starts.push(start);
      return;
    }
    let at = start;
    for (const [part, run] of cutBetweenWords(text).entries()) {
      const paragraph: Paragraph = { type: "paragraph", children: [{ type: "text", value: run }] };
      // Whatever marks the paragraph (the ids links lead to) marks its first part.
      if (part === 0 && block.data !== undefined) paragraph.data = block.data;
      blocks.push(paragraph);
      starts.push(at);
      at += countWords(run);
    }
  });
  return { blocks, starts, words: chapter.words };
}

/**
 * The pieces of a chapter: runs of at most `maxPieceBlocks` blocks, `maxPieceWords` words and
 * `maxPiecePicturePixels` pixels of pictures shown, given each block's (a block of more is a
 * piece of its own).
 */
export function piecesOf(
  index: number,
  chapter: ReaderChapter,
  pixels: readonly number[] = [],
): Piece[] {
  const pieces: Piece[] = [];
  let from = 0;
  let shown = pixels[0] ?? 0;
  for (let at = 1; at < chapter.blocks.length; at++) {
    const more = pixels[at] ?? 0;
    if (
      at - from >= maxPieceBlocks ||
      chapter.starts[at]! - chapter.starts[from]! >= maxPieceWords ||
      shown + more > maxPiecePicturePixels
    ) {
      pieces.push({ chapter: index, from, to: at });
      from = at;
      shown = 0;
    }
    shown += more;
  }
  pieces.push({ chapter: index, from, to: chapter.blocks.length });
  return pieces;
}

/** The words of the chapter before its block `at` (its words in all, past its last block). */
const wordsBefore = (chapter: ReaderChapter, at: number) =>
  at < chapter.starts.length ? chapter.starts[at]! : chapter.words;

/** Whether an image's address names a picture of the book (not an address elsewhere). */
const inBook = (image: Image) => image.url !== "" && !/^[a-z][a-z0-9+.-]*:/i.test(image.url);

/** Calls `visit` with each of the tree's pictures of the book, every showing, in their order. */
function eachPicture(nodes: readonly (Root | RootContent)[], visit: (image: Image) => void) {
  const stack = [...nodes].reverse();
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === "image" && inBook(node)) visit(node);
    if ("children" in node) {
      for (let at = node.children.length - 1; at >= 0; at--) stack.push(node.children[at]!);
    }
  }
}

/** The book-internal addresses of the blocks' pictures, each once, in their order. */
function picturePaths(blocks: readonly RootContent[]): string[] {
  const found = new Set<string>();
  eachPicture(blocks, (image) => found.add(image.url));
  return [...found];
}

/** The pixels of the pictures each block shows, every showing counted. */
export function blockPixels(
  blocks: readonly RootContent[],
  pixelsOf: (path: string) => number,
): number[] {
  return blocks.map((block) => {
    let pixels = 0;
    eachPicture([block], (image) => {
      pixels += pixelsOf(image.url);
    });
    return pixels;
  });
}

/**
 * A copy of the blocks in which the showings of pictures past `maxPiecePicturePixels` in all
 * (counted at the size each was drawn at) have no picture: the reader shows their descriptions.
 */
export function withinPicturePixels(
  blocks: readonly RootContent[],
  pictures: Readonly<Record<string, BookPicture>>,
): RootContent[] {
  let shown = 0;
  const copy = (node: RootContent): RootContent => {
    if (node.type === "image" && inBook(node)) {
      const picture = pictures[node.url];
      if (picture === undefined) return node;
      shown += picture.width * picture.height;
      return shown > maxPiecePicturePixels ? { ...node, url: "" } : node;
    }
    if (!("children" in node)) return node;
    return { ...node, children: (node as Parent).children.map(copy) } as RootContent;
  };
  return blocks.map(copy);
}

/**
 * The pixels a picture of the book is shown at, by the size its header declares and fitted as
 * it is drawn: none for one the book lacks or that is too large to be drawn, and the largest a
 * picture is drawn at for one whose header tells no size.
 */
export function declaredPixels(file: { bytes: Uint8Array; mediaType: string } | undefined): number {
  if (file === undefined) return 0;
  const size = declaredSize(file.bytes, file.mediaType);
  if (size === undefined || size.width <= 0 || size.height <= 0) return unknownPicturePixels;
  if (size.width * size.height > maxBookPicturePixels) return 0;
  const fitted = fittedSize(size.width, size.height);
  return fitted.width * fitted.height;
}

/**
 * A copy of the blocks whose neighbouring runs of text are one run each: a paragraph of markup
 * the converter read as 60,000 pieces of text shows as the same text laid out once.
 */
export function joinedText(blocks: readonly RootContent[]): RootContent[] {
  const copy = (node: RootContent): RootContent => {
    if (!("children" in node)) return node;
    const children: RootContent[] = [];
    for (const child of (node as Parent).children) {
      const last = children.at(-1);
      if (
        child.type === "text" &&
        last?.type === "text" &&
        child.data === undefined &&
        last.data === undefined
      ) {
        children[children.length - 1] = { type: "text", value: last.value + child.value };
      } else {
        children.push(copy(child));
      }
    }
    return { ...node, children } as RootContent;
  };
  return blocks.map(copy);
}

export class BookSession implements DocumentSession {
  private readonly book: Promise<EpubBook>;
  private pieces: Piece[] = [];
  /** The pixels each picture is shown at, by its path, read once from its header. */
  private readonly pixelsByPath = new Map<string, number>();

  constructor(private readonly file: SessionFile) {
    this.book = this.open();
    this.book.catch(() => undefined);
  }

  private async open(): Promise<EpubBook> {
    const [bytes, { EpubBook }] = await Promise.all([this.file.bytes(), import("../import/epub")]);
    return EpubBook.open(bytes);
  }

  async answer(ask: DocumentAsk, started?: () => void): Promise<unknown> {
    // A book's asks wait for nothing but its opening, which is work of theirs.
    started?.();
    const book = await this.book;
    if (ask.what === "info") return this.info(book);
    if (ask.what === "chapter") return this.piece(book, ask.index);
    if (ask.what === "cancel") return { cancelled: true };
    throw new DocumentAskError(unknownAskText);
  }

  /**
   * The book's contents and pieces. A book read as text is measured whole, as the reader lays
   * out its places by words; a fragment in a piece after a chapter's first is named with it.
   * A book read as text whose chapters show nothing at all is refused with its reason.
   */
  private async info(book: EpubBook): Promise<BookInfo> {
    const { direction, reading, toc } = book.package;
    const pieces: Piece[] = [];
    const words: number[] = [];
    const laterAnchors: Record<string, number> = {};
    if (reading === "text") {
      let blocks = 0;
      await book.eachChapter((converted, index) => {
        const chapter = readerChapter(converted);
        blocks += chapter.blocks.length;
        const pixels = blockPixels(chapter.blocks, (path) => this.pixelsOf(book, path));
        const first = pieces.length;
        for (const piece of piecesOf(index, chapter, pixels)) {
          pieces.push(piece);
          words.push(wordsBefore(chapter, piece.to) - wordsBefore(chapter, piece.from));
        }
        if (pieces.length - first === 1) return;
        const path = book.chapters[index]!.path;
        for (const [id, at] of converted.anchors) {
          let piece = first;
          while (piece + 1 < pieces.length && wordsBefore(chapter, pieces[piece + 1]!.from) <= at) {
            piece += 1;
          }
          if (piece !== first) laterAnchors[`${path}#${id}`] = piece;
        }
      });
      if (blocks === 0) {
        // The EPUB reader is loaded with the book, not with the page.
        const { UnreadableBookError, noBookText } = await import("../import/epub");
        throw new UnreadableBookError(noBookText);
      }
    } else {
      book.chapters.forEach((_, index) => pieces.push({ chapter: index, from: 0, to: 0 }));
      words.push(...pieces.map(() => 0));
    }
    this.pieces = pieces;
    return {
      kind: "book",
      direction,
      reading,
      toc: toc.map(({ title, path, fragment, depth }) => ({ title, path, fragment, depth })),
      chapterPaths: pieces.map((piece) => book.chapters[piece.chapter]!.path),
      chapterWords: words,
      laterAnchors,
    };
  }

  private async piece(book: EpubBook, index: unknown): Promise<ChapterAnswer> {
    const piece = Number.isSafeInteger(index) ? this.pieces[index as number] : undefined;
    if (piece === undefined) throw new DocumentAskError(unknownAskText);
    const converted = book.chapter(piece.chapter);
    const chapter = readerChapter(converted);
    const base = wordsBefore(chapter, piece.from);
    const end = wordsBefore(chapter, piece.to);
    const blocks = joinedText(chapter.blocks.slice(piece.from, piece.to));
    const drawn = await this.pictures(book, blocks);
    // The bound holds by the sizes drawn, which a header that lies does not change.
    const root: Root = { type: "root", children: withinPicturePixels(blocks, drawn) };
    const pictures: Record<string, BookPicture> = {};
    for (const path of picturePaths(root.children)) {
      if (drawn[path] !== undefined) pictures[path] = drawn[path];
    }
    const anchors = [...converted.anchors]
      .filter(([, at]) => at >= base && at < end)
      .map(([id, at]): [string, number] => [id, at - base]);
    return {
      root,
      words: end - base,
      blockStarts: chapter.starts.slice(piece.from, piece.to).map((at) => at - base),
      anchors,
      pictures,
    };
  }

  private pixelsOf(book: EpubBook, path: string): number {
    let pixels = this.pixelsByPath.get(path);
    if (pixels === undefined) {
      pixels = declaredPixels(book.fileStart(path, pictureHeaderBytes));
      this.pixelsByPath.set(path, pixels);
    }
    return pixels;
  }

  private async pictures(
    book: EpubBook,
    blocks: readonly RootContent[],
  ): Promise<Record<string, BookPicture>> {
    const pictures: Record<string, BookPicture> = {};
    let bytes = 0;
    let count = 0;
    for (const path of picturePaths(blocks)) {
      if (count >= maxChapterPictures || bytes >= maxChapterPictureBytes) break;
      const file = book.file(path);
      const picture = file && (await redrawnPicture(file.bytes, file.mediaType));
      if (picture === undefined || bytes + picture.data.length > maxChapterPictureBytes) continue;
      pictures[path] = picture;
      bytes += picture.data.length;
      count += 1;
    }
    return pictures;
  }

  close(): void {
    // The book's bytes and chapters go with the session; nothing runs on its own.
  }
}
