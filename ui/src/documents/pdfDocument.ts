// A thin handle on one opened PDF: it draws a page into a canvas, lays a selectable text layer
// over it and lists its links. The document itself is read elsewhere (in a process of its own
// inside the desktop app): this handle asks for each page drawn at the width shown, with its
// text runs and links, and shows what comes back once it is checked. No byte of the document is
// parsed here. The text layer comes from pdf.js's own layout of text runs.
import { TextLayer } from "pdfjs-dist/legacy/build/pdf.mjs";
import {
  checkedInfo,
  checkedPage,
  checkedSize,
  pictureBytes,
  type DrawnPage,
  type PdfInfo,
} from "../documentProcess/protocol";
import type { DocumentChannel } from "./documentChannel";
import { PdfOpenError } from "./openErrors";
import type { PdfLink } from "./pdfLayout";

export interface PdfDrawing {
  /** Settles when the page is drawn; after `cancel` it settles without error. */
  done: Promise<void>;
  cancel(): void;
}

export interface PageSize {
  widthPt: number;
  heightPt: number;
}

/** What the page view needs of a document; a test can stand in for it. */
export interface PdfSource {
  readonly pageCount: number;
  pageSize(n: number): Promise<PageSize>;
  draw(n: number, canvas: HTMLCanvasElement, widthPx: number): PdfDrawing;
  layText(n: number, container: HTMLElement, widthPx: number): Promise<void>;
  links(n: number): Promise<PdfLink[]>;
  close(): void;
}

/** The name of the error a page that is not shown fails with; its message says why. */
export const pageNotShownName = "PageNotShownError";

function pageNotShown(reason: string): Error {
  const error = new Error(reason);
  error.name = pageNotShownName;
  return error;
}

/** Draws the picture into the canvas at its own size. */
async function paint(canvas: HTMLCanvasElement, picture: DrawnPage["picture"]): Promise<void> {
  const blob = new Blob([pictureBytes(picture.data) as BlobPart], { type: picture.type });
  const bitmap = await createImageBitmap(blob);
  try {
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.getContext("2d")?.drawImage(bitmap, 0, 0, picture.width, picture.height);
  } finally {
    bitmap.close();
  }
}

export class PdfDocument implements PdfSource {
  private nextAsk = 0;
  private closed = false;
  /** The text and links of the pages drawn, until they are laid and listed. */
  private readonly drawn = new Map<number, DrawnPage>();

  private constructor(
    private readonly channel: DocumentChannel,
    private readonly info: PdfInfo,
  ) {}

  /** The opened document, once the document process has opened it (or why it could not). */
  static async open(channel: DocumentChannel, signal?: AbortSignal): Promise<PdfDocument> {
    try {
      const info = checkedInfo(
        await Promise.race([channel.ask({ what: "info" }), aborted(signal)]),
      );
      if (info.kind !== "pdf") throw new Error("The document is not a PDF");
      return new PdfDocument(channel, info);
    } catch (error) {
      channel.close();
      if (signal?.aborted) throw signal.reason;
      throw new PdfOpenError(error instanceof Error ? error.message : String(error));
    }
  }

  get pageCount(): number {
    return this.info.pages;
  }

  async pageSize(n: number): Promise<PageSize> {
    if (n === 1) return { widthPt: this.info.widthPt, heightPt: this.info.heightPt };
    return checkedSize(await this.channel.ask({ what: "size", page: n }));
  }

  draw(n: number, canvas: HTMLCanvasElement, widthPx: number): PdfDrawing {
    const id = ++this.nextAsk;
    let cancelled = false;
    let answered = false;
    const done = (async () => {
      const answer = checkedPage(
        await this.channel.ask({ what: "page", page: n, width: Math.round(widthPx), id }),
      );
      answered = true;
      if (cancelled || this.closed || "cancelled" in answer) return;
      if ("notShown" in answer) throw pageNotShown(answer.notShown);
      await paint(canvas, answer.picture);
      if (cancelled) {
        canvas.width = 0;
        return;
      }
      this.drawn.set(n, answer);
    })().catch((error: unknown) => {
      if (!cancelled || (error instanceof Error && error.name === pageNotShownName)) throw error;
    });
    return {
      done,
      cancel: () => {
        if (cancelled) return;
        cancelled = true;
        if (!answered && !this.closed) {
          this.channel.ask({ what: "cancel", id }).catch(() => undefined);
        }
      },
    };
  }

  /**
   * Lays the text runs of the page drawn last over it, placed as pdf.js places them over a page
   * of that box and turn at the width shown.
   */
  async layText(n: number, container: HTMLElement, widthPx: number): Promise<void> {
    const drawn = this.drawn.get(n);
    if (drawn?.text === undefined) return;
    const scale = widthPx / drawn.geometry.widthPt;
    const [left, bottom, right, top] = drawn.geometry.viewBox;
    const rawDims = {
      pageWidth: right - left,
      pageHeight: top - bottom,
      pageX: left,
      pageY: bottom,
    };
    container.style.setProperty("--total-scale-factor", String(scale));
    container.style.width = `calc(var(--total-scale-factor) * ${rawDims.pageWidth}px)`;
    container.style.height = `calc(var(--total-scale-factor) * ${rawDims.pageHeight}px)`;
    const viewport = { scale, rotation: drawn.geometry.rotation, rawDims };
    const layer = new TextLayer({
      textContentSource: drawn.text as never,
      container,
      viewport: viewport as never,
    });
    await layer.render();
  }

  /** The links of the page drawn last; they are let go with its text once listed. */
  async links(n: number): Promise<PdfLink[]> {
    const drawn = this.drawn.get(n);
    this.drawn.delete(n);
    return drawn?.links ?? [];
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.drawn.clear();
    this.channel.close();
  }
}

/** A promise that rejects once the signal aborts, and never without one. */
function aborted(signal: AbortSignal | undefined): Promise<never> {
  return new Promise<never>((_, reject) => {
    signal?.addEventListener("abort", () => reject(signal.reason), { once: true });
  });
}
