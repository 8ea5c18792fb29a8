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
  unreadableAnswerText,
  type DrawnPage,
  type PageAnswer,
  type PdfInfo,
} from "../documentProcess/protocol";
import type { DocumentChannel } from "./documentChannel";
import { pageNotShownName, PdfOpenError } from "./openErrors";
import type { PdfLink } from "./pdfLayout";

export interface PdfDrawing {
  /**
   * Settles with the page's size as shown once it is drawn, or with nothing once cancelled; a
   * page that could not be drawn fails with why, named `pageNotShownName`.
   */
  done: Promise<PageSize | undefined>;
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

function pageNotShown(reason: string): Error {
  const error = new Error(reason);
  error.name = pageNotShownName;
  return error;
}

/** Why a page whose picture came but could not be decoded is not shown. */
export const pageNotDrawnText = "Pellory couldn't draw this page";

/** A page's answer once checked; one that is refused fails as the page's reason. */
function checkedPageOrWhy(value: unknown): PageAnswer {
  try {
    return checkedPage(value);
  } catch (error) {
    throw pageNotShown(error instanceof Error ? error.message : unreadableAnswerText);
  }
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
    const done = (async (): Promise<PageSize | undefined> => {
      let asked: unknown;
      try {
        asked = await this.channel.ask({ what: "page", page: n, width: Math.round(widthPx), id });
      } catch (error) {
        // The document process says why in Pellory's words.
        throw pageNotShown(error instanceof Error ? error.message : String(error));
      }
      answered = true;
      if (cancelled || this.closed) return undefined;
      const answer = checkedPageOrWhy(asked);
      if ("cancelled" in answer) return undefined;
      if ("notShown" in answer) throw pageNotShown(answer.notShown);
      try {
        await paint(canvas, answer.picture);
      } catch {
        throw pageNotShown(pageNotDrawnText);
      }
      if (cancelled) {
        canvas.width = 0;
        return undefined;
      }
      this.drawn.set(n, answer);
      return { widthPt: answer.geometry.widthPt, heightPt: answer.geometry.heightPt };
    })().catch((error: unknown) => {
      if (cancelled) return undefined;
      throw error;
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
    const [left, bottom, right, top] = drawn.geometry.viewBox;
    // Text runs are placed in the page's own units, which a page may make larger than a point
    // (its UserUnit): the scale is the width shown over the box's side that shows across.
    const across = drawn.geometry.rotation % 180 === 0 ? right - left : top - bottom;
    const scale = widthPx / Math.abs(across);
    if (!Number.isFinite(scale) || scale <= 0) return;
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
