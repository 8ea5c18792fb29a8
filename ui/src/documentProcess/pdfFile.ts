// A thin handle on one opened PDF, in the process that reads it for the reader: it draws a page
// into a canvas, reads the page's text runs and lists its links with their destinations.
// pdf.js parses the document in its own worker.
import type {
  PDFDocumentLoadingTask,
  PDFDocumentProxy,
  PDFWorker,
} from "pdfjs-dist/legacy/build/pdf.mjs";
import {
  costText,
  PageNotShownError,
  pageCountText,
  pdfFailureText,
} from "../import/pdf/costTexts";
import {
  hearPageCosts,
  isDocumentCost,
  maxPdfPages,
  shownPageBounds,
  type PageCostReport,
} from "../import/pdf/pageBound";
import { openPdfUrl, pdfDestinationPage, rendererWorker } from "../import/pdf/pdfjs";
import { allowedLinkAddress, linkBoxOf } from "./linkBoxes";
import { pictureSize, type PageGeometry, type PageLink } from "./protocol";

/**
 * Most pieces of text laid over one page: a dense page of a table set letter by letter holds
 * some twenty thousand, and each becomes an element of the reader's page.
 */
export const maxTextLayerPieces = 100_000;

/**
 * How long the renderer's worker is kept once no document is open in it, in ms: long enough for
 * the next document opened in a row not to start a new one, short enough that what the last
 * document made the worker hold (the parts of the file it read, its parsed pages) is given back
 * soon after the reader closes.
 */
export const idleWorkerMs = 5_000;

/** Documents open (or opening) in the renderer's worker, and the ending of it once idle. */
let documentsInWorker = 0;
let endingWorker: ReturnType<typeof setTimeout> | undefined;

function workerTaken(): PDFWorker {
  clearTimeout(endingWorker);
  endingWorker = undefined;
  documentsInWorker += 1;
  return rendererWorker();
}

function workerLetGo(worker: PDFWorker): void {
  documentsInWorker = Math.max(0, documentsInWorker - 1);
  if (documentsInWorker > 0) return;
  clearTimeout(endingWorker);
  endingWorker = setTimeout(() => {
    endingWorker = undefined;
    if (documentsInWorker === 0) worker.destroy();
  }, idleWorkerMs);
}

/** Starts the renderer's worker before any document is open; it is kept until one has been. */
export function warmRendererWorker(): void {
  if (documentsInWorker === 0 && endingWorker === undefined) {
    rendererWorker().promise.catch(() => undefined);
  }
}

export interface PdfDrawing {
  /** Settles when the page is drawn; after `cancel` it settles without error. */
  done: Promise<void>;
  cancel(): void;
}

export interface PageSize {
  widthPt: number;
  heightPt: number;
}

/** A page's text runs as pdf.js gives them, for a text layer laid over the drawn page. */
export interface PageText {
  items: unknown[];
  styles: Record<string, unknown>;
  lang?: string | null;
}

/** Most links one page lists: a page of an index may link every line, but not more. */
export const maxPageLinks = 5_000;

interface LinkAnnotation {
  subtype?: unknown;
  rect?: unknown;
  url?: unknown;
  dest?: unknown;
}

/**
 * The pages the worker told passed a bound, and the drawings in progress, stopped as soon as
 * their page is told of: what pdf.js read of the page before it stopped is not drawn.
 */
class PagesOverBound {
  private readonly reports = new Map<number, PageCostReport>();
  private readonly drawings = new Map<number, Set<() => void>>();

  hear(report: PageCostReport): void {
    if (report.page === null || isDocumentCost(report) || this.reports.has(report.page)) return;
    this.reports.set(report.page, report);
    for (const stop of this.drawings.get(report.page) ?? []) stop();
  }

  has(n: number): boolean {
    return this.reports.has(n);
  }

  /**
   * Throws why page n is not shown, once the worker has told it passed a bound. The worker
   * tells before it answers the request that passed it, so a request that has ended has heard.
   */
  check(n: number): void {
    const report = this.reports.get(n);
    if (report) throw new PageNotShownError(report);
  }

  /** Stops the drawing when page n is told of, until the returned release. */
  whileDrawing(n: number, stop: () => void): () => void {
    const stops = this.drawings.get(n) ?? new Set();
    this.drawings.set(n, stops.add(stop));
    return () => stops.delete(stop);
  }
}

/** A document the reader could not open; its message says why, in Pellory's words. */
export class PdfOpenError extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = "PdfOpenError";
  }
}

/** Why an opening failed: the bound the worker told of first, or pdf.js's error in our words. */
function openingFailure(error: unknown, told: PageCostReport | undefined): unknown {
  if (told) return new PdfOpenError(costText(told, "shown", "This PDF"));
  const text = pdfFailureText(error, "This PDF");
  return text === undefined ? error : new PdfOpenError(text);
}

export class PdfFile {
  /** The drawing asked for last, which the next one waits for. */
  private drawings: Promise<void> = Promise.resolve();
  private closed = false;

  private constructor(
    private readonly task: PDFDocumentLoadingTask,
    private readonly document: PDFDocumentProxy,
    /** The pages that cost the worker more than a page may, as it told. */
    private readonly overBound: PagesOverBound,
    private readonly stopHearing: () => void,
    private readonly worker: PDFWorker,
  ) {}

  /**
   * Opens the document at the address; a failure destroys the loading task and is passed on,
   * in Pellory's words where pdf.js gave its own. Aborted while it opens, the opening stops:
   * the worker, which may be inside a scan of the file that nothing else stops, is ended, and
   * the next document starts a new one.
   */
  static async open(url: string, signal?: AbortSignal): Promise<PdfFile> {
    signal?.throwIfAborted();
    const worker = workerTaken();
    try {
      await worker.promise;
      signal?.throwIfAborted();
    } catch (error) {
      workerLetGo(worker);
      throw error;
    }
    const overBound = new PagesOverBound();
    let told: PageCostReport | undefined;
    const stopHearing = hearPageCosts(
      worker.port,
      (report) => {
        if (isDocumentCost(report)) told ??= report;
        overBound.hear(report);
      },
      shownPageBounds,
    );
    let task: PDFDocumentLoadingTask | undefined;
    const abort = () => {
      void task?.destroy().catch(() => undefined);
      worker.destroy();
    };
    signal?.addEventListener("abort", abort);
    try {
      task = await openPdfUrl(url, worker, signal);
      const opened = await Promise.race([task.promise, aborted(signal)]);
      // The page tree's own count, read before any page: the reader makes a place for every
      // page, so a document of more pages than it may show is refused whole.
      if (opened.numPages > maxPdfPages) {
        throw new PdfOpenError(pageCountText(opened.numPages, "shown", "This PDF"));
      }
      return new PdfFile(task, opened, overBound, stopHearing, worker);
    } catch (error) {
      stopHearing();
      void task?.destroy().catch(() => undefined);
      workerLetGo(worker);
      throw signal?.aborted ? signal.reason : openingFailure(error, told);
    } finally {
      signal?.removeEventListener("abort", abort);
    }
  }

  get pageCount(): number {
    return this.document.numPages;
  }

  /** The page's box and turn, which its text runs are placed by. */
  async geometry(n: number): Promise<PageGeometry> {
    const page = await this.document.getPage(n);
    const [a = 0, b = 0, c = 0, d = 0] = page.view;
    const { width, height } = page.getViewport({ scale: 1 });
    const rotation = ((page.rotate % 360) + 360) % 360;
    return { viewBox: [a, b, c, d], rotation, widthPt: width, heightPt: height };
  }

  async pageSize(n: number): Promise<PageSize> {
    const viewport = (await this.document.getPage(n)).getViewport({ scale: 1 });
    return { widthPt: viewport.width, heightPt: viewport.height };
  }

  draw(n: number, canvas: HTMLCanvasElement, widthPx: number): PdfDrawing {
    let cancelled = false;
    let cancelRender: (() => void) | undefined;
    const done = this.inTurn(async () => {
      if (cancelled) return;
      this.overBound.check(n);
      const page = await this.document.getPage(n);
      if (cancelled) return;
      // A page of an odd shape (a strip, or one whose unit is large) is drawn smaller, within
      // the pixels the reader's window takes.
      const whole = page.getViewport({ scale: 1 });
      const size = pictureSize(whole.width, whole.height, widthPx);
      const viewport = page.getViewport({ scale: size.scale });
      canvas.width = size.width;
      canvas.height = size.height;
      const render = page.render({ canvas, viewport });
      cancelRender = () => render.cancel();
      const release = this.overBound.whileDrawing(n, () => render.cancel());
      try {
        await render.promise;
      } catch (error) {
        this.overBound.check(n);
        throw error;
      } finally {
        release();
        // The page's operations and pictures live on in the canvas's pixels: what pdf.js
        // keeps of them for another drawing is let go, so that pages read one after another
        // never hold more than the one being drawn.
        page.cleanup();
      }
      this.overBound.check(n);
    }).catch((error: unknown) => {
      if (error instanceof PageNotShownError) {
        // What the page held of its part drawn is let go.
        canvas.width = 0;
        void this.document.getPage(n).then((page) => page.cleanup());
        throw error;
      }
      if (!cancelled) throw error;
    });
    return {
      done,
      cancel: () => {
        cancelled = true;
        cancelRender?.();
      },
    };
  }

  /**
   * Runs a drawing (or a page's text) once those asked for before it have ended: a page being
   * read holds all its operations and pictures, and pages read one at a time cost no more than
   * the largest of them, where the pages near the view read at once would cost their sum.
   */
  private inTurn<T>(work: () => Promise<T>): Promise<T> {
    const turn = this.drawings.then(work);
    this.drawings = turn.then(
      () => undefined,
      () => undefined,
    );
    return turn;
  }

  /**
   * The page's text runs, in turn with the drawings (reading them parses the page anew); none
   * for a page of more than `maxTextLayerPieces` pieces.
   */
  textContent(n: number): Promise<PageText | undefined> {
    return this.inTurn(async () => {
      const page = await this.document.getPage(n);
      const reader = withinPieces(page.streamTextContent(), maxTextLayerPieces).getReader();
      const text: PageText = { items: [], styles: {}, lang: null };
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        for (const item of value.items) text.items.push(item);
        Object.assign(text.styles, value.styles);
        text.lang ??= value.lang ?? null;
      }
      this.overBound.check(n);
      return text;
    }).catch((error: unknown) => {
      if (error instanceof PageNotShownError) throw error;
      return undefined;
    });
  }

  /** The page's links, each with its address or the page it leads to. */
  async links(n: number): Promise<PageLink[]> {
    const page = await this.document.getPage(n);
    const viewport = page.getViewport({ scale: 1 });
    const toPage = (x: number, y: number) => viewport.convertToViewportPoint(x, y);
    const annotations = (await page.getAnnotations()) as LinkAnnotation[];
    const links: PageLink[] = [];
    for (const annotation of annotations) {
      if (links.length >= maxPageLinks) break;
      if (annotation.subtype !== "Link") continue;
      const box = linkBoxOf(annotation.rect, toPage, viewport.width, viewport.height);
      if (box === undefined) continue;
      const url = allowedLinkAddress(annotation.url);
      if (url !== undefined) {
        links.push({ ...box, url });
      } else if (annotation.dest !== undefined && annotation.dest !== null) {
        const index = await pdfDestinationPage(this.document, annotation.dest);
        if (index !== undefined) links.push({ ...box, page: index + 1 });
      }
    }
    return links;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopHearing();
    void this.task.destroy();
    workerLetGo(this.worker);
  }
}

/** A promise that rejects once the signal aborts, and never without one. */
function aborted(signal: AbortSignal | undefined): Promise<never> {
  return new Promise<never>((_, reject) => {
    signal?.addEventListener("abort", () => reject(signal.reason), { once: true });
  });
}

type TextChunk = {
  items: readonly unknown[];
  styles: Record<string, unknown>;
  lang?: string | null;
};

/**
 * A page's stream of text that errors once it has given more than `most` pieces, cancelling
 * the rest so that the worker stops reading the page.
 */
function withinPieces(source: ReadableStream, most: number): ReadableStream<TextChunk> {
  let pieces = 0;
  return (source as ReadableStream<TextChunk>).pipeThrough(
    new TransformStream<TextChunk, TextChunk>({
      transform(chunk, controller) {
        pieces += chunk.items.length;
        if (pieces > most) {
          controller.error(new Error(`The page holds more than ${most} pieces of text`));
          return;
        }
        controller.enqueue(chunk);
      },
    }),
  );
}
