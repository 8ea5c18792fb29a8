// One document opened for the reader, answering its asks: a PDF's pages drawn at the width the
// reader shows them, with their text runs and links; a book's contents and its chapters
// converted, with their pictures drawn anew. Everything that parses the document's bytes runs
// here, in the document's own process, never in the reader's window.
import type { Root, RootContent } from "mdast";
import type { EpubBook } from "../import/epub";
import { PageNotShownError } from "../import/pdf/costTexts";
import { PdfFile, type PdfDrawing } from "./pdfFile";
import { encodeCanvas, redrawnPicture } from "./pictures";
import {
  maxDrawWidthPx,
  type BookInfo,
  type ChapterAnswer,
  type DocumentAsk,
  type DocumentKind,
  type PageAnswer,
  type PdfInfo,
  type PictureData,
} from "./protocol";

export interface DocumentSession {
  /** The answer to an ask, JSON-ready; a failure's message is a reason in Pellory's words. */
  answer(ask: DocumentAsk): Promise<unknown>;
  close(): void;
}

/** How a session reads its file: at an address a range at a time, or its bytes whole. */
export interface SessionFile {
  url: string;
  bytes(): Promise<Uint8Array>;
}

/** Why an ask no session knows is refused. */
export const unknownAskText = "The document was asked for something it does not have";

/** An ask the document cannot answer: a page it does not have, or no such ask at all. */
export class DocumentAskError extends Error {
  override name = "DocumentAskError";
}

/** Opens the document of `kind`; the returned session answers once the document is open. */
export function openSession(kind: DocumentKind, file: SessionFile): DocumentSession {
  return kind === "pdf" ? new PdfSession(file.url) : new BookSession(file);
}

function checkedPage(page: unknown, pages: number): number {
  if (!Number.isSafeInteger(page) || (page as number) < 1 || (page as number) > pages) {
    throw new DocumentAskError(unknownAskText);
  }
  return page as number;
}

/** A page being drawn, or waiting its turn: cancelled, it is answered as such. */
interface PageWork {
  cancelled: boolean;
  drawing?: PdfDrawing;
}

class PdfSession implements DocumentSession {
  private readonly opening = new AbortController();
  private readonly file: Promise<PdfFile>;
  private readonly work = new Map<number, PageWork>();
  private closed = false;

  constructor(url: string) {
    this.file = PdfFile.open(url, this.opening.signal);
    // A failure is answered to the asks that wait for the document, not left unheard.
    this.file.catch(() => undefined);
  }

  async answer(ask: DocumentAsk): Promise<unknown> {
    if (ask.what === "cancel") return this.cancel(ask.id);
    const file = await this.file;
    switch (ask.what) {
      case "info":
        return this.info(file);
      case "size":
        return file.pageSize(checkedPage(ask.page, file.pageCount));
      case "page":
        return this.page(file, ask);
      default:
        throw new DocumentAskError(unknownAskText);
    }
  }

  private async info(file: PdfFile): Promise<PdfInfo> {
    const first = await file.pageSize(1);
    return { kind: "pdf", pages: file.pageCount, ...first };
  }

  private cancel(id: number): { cancelled: true } {
    const work = this.work.get(id);
    if (work !== undefined) {
      work.cancelled = true;
      work.drawing?.cancel();
    }
    return { cancelled: true };
  }

  /** Draws the page, then reads its text and links; its canvas is let go once encoded. */
  private async page(
    file: PdfFile,
    ask: Extract<DocumentAsk, { what: "page" }>,
  ): Promise<PageAnswer> {
    const n = checkedPage(ask.page, file.pageCount);
    const width = Math.round(ask.width);
    if (!(width >= 1 && width <= maxDrawWidthPx)) throw new DocumentAskError(unknownAskText);
    const work: PageWork = { cancelled: false };
    this.work.set(ask.id, work);
    const canvas = document.createElement("canvas");
    try {
      work.drawing = file.draw(n, canvas, width);
      await work.drawing.done;
      if (work.cancelled || this.closed || canvas.width === 0) return { cancelled: true };
      const picture = await encodeCanvas(canvas);
      canvas.width = 0;
      canvas.height = 0;
      const [geometry, text, links] = await Promise.all([
        file.geometry(n),
        file.textContent(n),
        file.links(n),
      ]);
      return { picture, geometry, text, links };
    } catch (error) {
      if (error instanceof PageNotShownError) return { notShown: error.message };
      throw error;
    } finally {
      canvas.width = 0;
      this.work.delete(ask.id);
    }
  }

  close(): void {
    this.closed = true;
    this.opening.abort(new DOMException("The reader closed the document", "AbortError"));
    for (const work of this.work.values()) work.drawing?.cancel();
    void this.file.then((file) => file.close()).catch(() => undefined);
  }
}

/**
 * Most bytes of pictures one chapter carries, as base64: a chapter of photographs at reading
 * size holds a few megabytes; the pictures past this are shown as their descriptions.
 */
export const maxChapterPictureBytes = 48 * 1024 * 1024;
/** Most pictures one chapter carries, for the same reason. */
export const maxChapterPictures = 400;

/** The book-internal addresses of a tree's pictures, each once, in their order. */
function picturePaths(root: Root): string[] {
  const found = new Set<string>();
  const stack: (Root | RootContent)[] = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === "image" && !/^[a-z][a-z0-9+.-]*:/i.test(node.url)) found.add(node.url);
    if ("children" in node) {
      for (let at = node.children.length - 1; at >= 0; at--) stack.push(node.children[at]!);
    }
  }
  return [...found];
}

class BookSession implements DocumentSession {
  private readonly book: Promise<EpubBook>;

  constructor(private readonly file: SessionFile) {
    this.book = this.open();
    this.book.catch(() => undefined);
  }

  private async open(): Promise<EpubBook> {
    const [bytes, { EpubBook }] = await Promise.all([this.file.bytes(), import("../import/epub")]);
    return EpubBook.open(bytes);
  }

  async answer(ask: DocumentAsk): Promise<unknown> {
    const book = await this.book;
    if (ask.what === "info") return this.info(book);
    if (ask.what === "chapter") return this.chapter(book, ask.index);
    if (ask.what === "cancel") return { cancelled: true };
    throw new DocumentAskError(unknownAskText);
  }

  private async info(book: EpubBook): Promise<BookInfo> {
    const { direction, reading, toc } = book.package;
    const chapterWords: number[] = [];
    // A book read as text is measured whole, as the reader lays out its places by words.
    if (reading === "text") {
      await book.eachChapter((chapter, index) => {
        chapterWords[index] = chapter.words;
      });
    }
    const paths = book.chapters.map((item) => item.path);
    return {
      kind: "book",
      direction,
      reading,
      toc: toc.map(({ title, path, fragment, depth }) => ({ title, path, fragment, depth })),
      chapterPaths: paths,
      chapterWords: paths.map((_, index) => chapterWords[index] ?? 0),
    };
  }

  private async chapter(book: EpubBook, index: unknown): Promise<ChapterAnswer> {
    if (!Number.isSafeInteger(index) || (index as number) < 0)
      throw new DocumentAskError(unknownAskText);
    const chapter = book.chapter(index as number);
    const pictures: Record<string, PictureData> = {};
    let bytes = 0;
    let count = 0;
    for (const path of picturePaths(chapter.root)) {
      if (count >= maxChapterPictures || bytes >= maxChapterPictureBytes) break;
      const file = book.file(path);
      const picture = file && (await redrawnPicture(file.bytes, file.mediaType));
      if (picture === undefined || bytes + picture.data.length > maxChapterPictureBytes) continue;
      pictures[path] = picture;
      bytes += picture.data.length;
      count += 1;
    }
    return {
      root: chapter.root,
      words: chapter.words,
      blockStarts: [...chapter.blockStarts],
      anchors: [...chapter.anchors],
      pictures,
    };
  }

  close(): void {
    // The book's bytes and chapters go with the session; nothing runs on its own.
  }
}
