// One document opened for the reader, answering its asks: a PDF's pages drawn at the width the
// reader shows them, with their text runs and links; a book's contents and its chapters
// converted, with their pictures drawn anew. Everything that parses the document's bytes runs
// here, in the document's own process, never in the reader's window.
import { PageNotShownError } from "../import/pdf/costTexts";
import { DocumentAskError, unknownAskText, type DocumentSession, type SessionFile } from "./asks";
import { BookSession } from "./bookSession";
import { PdfFile, type PdfDrawing } from "./pdfFile";
import { encodeCanvas } from "./pictures";
import {
  maxDrawWidthPx,
  type DocumentAsk,
  type DocumentKind,
  type PageAnswer,
  type PdfInfo,
} from "./protocol";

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
  /** The page asked for last, drawn and read, or failed: the next waits for it. */
  private pages: Promise<unknown> = Promise.resolve();
  private closed = false;

  constructor(url: string) {
    this.file = PdfFile.open(url, this.opening.signal);
    // A failure is answered to the asks that wait for the document, not left unheard.
    this.file.catch(() => undefined);
  }

  async answer(ask: DocumentAsk, started = () => {}): Promise<unknown> {
    if (ask.what === "page") return this.inTurn(ask, started);
    started();
    if (ask.what === "cancel") return this.cancel(ask.id);
    const file = await this.file;
    switch (ask.what) {
      case "info":
        return this.info(file);
      case "size":
        return file.pageSize(checkedPage(ask.page, file.pageCount));
      default:
        throw new DocumentAskError(unknownAskText);
    }
  }

  /**
   * Draws and reads the page once the pages asked before it are answered: pages come one at a
   * time, each read whole (drawn, its picture encoded, its text and links read) before the next
   * starts, so that the first page asked for is answered first, and an ask's time is its own.
   */
  private inTurn(
    ask: Extract<DocumentAsk, { what: "page" }>,
    started: () => void,
  ): Promise<PageAnswer> {
    const work: PageWork = { cancelled: false };
    this.work.set(ask.id, work);
    const turn = this.pages.then(async (): Promise<PageAnswer> => {
      started();
      if (work.cancelled || this.closed) return { cancelled: true };
      return this.page(await this.file, ask, work);
    });
    this.pages = turn.catch(() => undefined);
    return turn.finally(() => this.work.delete(ask.id));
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
    work: PageWork,
  ): Promise<PageAnswer> {
    const n = checkedPage(ask.page, file.pageCount);
    const width = Math.round(ask.width);
    if (!(width >= 1 && width <= maxDrawWidthPx)) throw new DocumentAskError(unknownAskText);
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
    }
  }

  close(): void {
    this.closed = true;
    this.opening.abort(new DOMException("The reader closed the document", "AbortError"));
    for (const work of this.work.values()) work.drawing?.cancel();
    void this.file.then((file) => file.close()).catch(() => undefined);
  }
}
