// Measuring a PDF file: its words, or its pages when it is mostly pictures; its outline as
// parts; its title and author; and a picture of its first page for the cover and previews.
// Each measurement runs in a renderer worker of its own, so that a document that keeps the
// parser busy can be stopped; it is bounded by the work it does (pdfReading.ts).
import { canvasToJpeg, makeResolution } from "./resolutions";
import {
  MeasureWatch,
  PageTexts,
  pdfBounds,
  pdfPageCostText,
  type PageTextReader,
  type PageTextSource,
  type PdfBounds,
} from "./pdfReading";
import { pageCountText, pdfFailureText } from "../import/pdf/costTexts";
import { fileNotReadText } from "../shell/measuringPage";
import {
  documentCostBounds,
  hearPageCosts,
  maxPdfPages,
  pageCostBounds,
} from "../import/pdf/pageBound";
import {
  newPdfWorker,
  openPdfAt,
  openPdfBytes,
  pdfAtAddress,
  PDFWorker,
  pdfDestinationPage,
  type PdfAtAddress,
  type PdfBytesOptions,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
} from "../import/pdf/pdfjs";
import type { Basis } from "../model/card";
import { previewMaxHeight } from "../model/constants";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";
import { aspectForKind } from "../model/sizes";
import { unitsFromMarks, type UnitMark } from "../model/unitMarks";

export {
  pdfBounds,
  pdfInflatedText,
  pdfPageCostText,
  pdfLimitText,
  pdfPageItemsText,
  pdfPageTimeText,
  pdfStallText,
  pdfTextCharsText,
  type PdfBounds,
} from "./pdfReading";

/** Below this average of words per page a PDF is measured by its pages (scans, slides). */
export const minWordsPerPage = 20;
/** Above this many outline entries in all, only the top-level entries become parts. */
export const maxOutlineEntries = 120;
/** Widest first-page picture, in pixels. */
export const firstPageMaxWidth = 960;
const coverBackground = "#ffffff";
/** Pages whose text is asked for at once: enough to keep the worker busy, few in memory. */
const pagesInFlight = 8;
/**
 * Pages whose text is read for words. A longer document is measured by the pages its page
 * tree counts: reading every page of a very long one would hold its text in memory for little
 * gain in the estimate.
 */
export const maxPagesReadForWords = 1000;
/**
 * Longest the first page may take to draw once asked for. The cover is a nicety: a page that
 * takes longer (a huge scan, or one made to keep the renderer busy) leaves the card without
 * one. Shorter than the stall bound, so that drawing it never reads as a stall.
 */
export const coverDrawMs = 10_000;

/**
 * Measurements running at once: many files dropped together wait their turn rather than each
 * start a parser (tens of megabytes) at once.
 */
export const pdfMeasurementsAtOnce = 2;

export const pdfTooLongText = (pages: number) => pageCountText(pages, "measured", "The PDF");

/** The document at an address; one whose address answers nothing cannot be read. */
async function pdfAt(url: string): Promise<PdfAtAddress> {
  try {
    return await pdfAtAddress(url);
  } catch {
    throw new Error(fileNotReadText);
  }
}

/** Where a measured document comes from: its bytes, or an address that answers ranges. */
type PdfSource = { bytes: Uint8Array } | { url: string };

type OutlineEntry = { title: string; dest: unknown; items?: OutlineEntry[] };

/** A count of free places; `take` waits for one. */
class Slots {
  private readonly waiting: (() => void)[] = [];
  constructor(private free: number) {}

  async take(): Promise<void> {
    if (this.free > 0) {
      this.free--;
      return;
    }
    await new Promise<void>((wake) => this.waiting.push(wake));
  }

  give(): void {
    const next = this.waiting.shift();
    if (next) next();
    else this.free++;
  }
}

const measurementSlots = new Slots(pdfMeasurementsAtOnce);

/**
 * How long a worker that ended an honest measurement waits for the next one. Starting a
 * worker and warming its parser costs more than reading a hundred pages, so PDFs dropped one
 * after another reuse it; an idle one is ended.
 */
export const idleWorkerMs = 60_000;
const idleWorkers: { worker: PDFWorker; timer: ReturnType<typeof setTimeout> }[] = [];

/** An idle warm worker, else a new one. */
function takeWorker(): PDFWorker {
  for (let idle = idleWorkers.pop(); idle; idle = idleWorkers.pop()) {
    clearTimeout(idle.timer);
    if (!idle.worker.destroyed) return idle.worker;
  }
  return newPdfWorker();
}

/**
 * Largest document whose worker is kept warm: one that read a larger document holds what it
 * read until its collector runs, more memory than starting a worker anew costs time.
 */
export const keptWorkerDocumentBytes = 16 * 2 ** 20;

/** Keeps a worker whose document was closed for the next measurement, or ends it. */
function keepWorker(worker: PDFWorker, documentBytes: number): void {
  if (worker.destroyed) return;
  if (idleWorkers.length >= pdfMeasurementsAtOnce || documentBytes > keptWorkerDocumentBytes) {
    worker.destroy();
    return;
  }
  const idle = {
    worker,
    timer: setTimeout(() => {
      idleWorkers.splice(idleWorkers.indexOf(idle), 1);
      worker.destroy();
    }, idleWorkerMs),
  };
  idleWorkers.push(idle);
}

/**
 * Starts a worker ahead of the first measurement, kept as an idle warm one: a measuring process
 * starts as files are dragged in, and the first drop then finds its parser loaded.
 */
export function warmWorker(): void {
  if (idleWorkers.length === 0) keepWorker(newPdfWorker(), 0);
}

/** A page's text as a stream of chunks of pieces, as pdf.js reads it. */
function textSource(doc: PDFDocumentProxy): PageTextSource {
  return async (pageNumber) => {
    const page = await doc.getPage(pageNumber);
    return page.streamTextContent().getReader() as PageTextReader;
  };
}

/**
 * One measurement's worker and its watch. `close` ends the worker when the measurement failed
 * (it may be stuck in a hostile document); after an honest one it closes the document and
 * keeps the worker warm.
 */
class Measurement {
  readonly watch: MeasureWatch;
  /** Set when work was left running in the worker (a first page too slow to draw). */
  busy = false;
  private opened:
    { task?: PDFDocumentLoadingTask; worker: PDFWorker; release: () => void } | undefined;

  /** The document's size, kept: bytes taken over are empty once the worker has them. */
  private documentBytes: number;

  constructor(
    private readonly source: PdfSource,
    readonly bounds: PdfBounds,
    private readonly options: PdfBytesOptions,
  ) {
    this.watch = new MeasureWatch(bounds);
    this.documentBytes = "bytes" in source ? source.bytes.length : 0;
  }

  /**
   * Opens the document in the measurement's worker, whose pages are bounded by the
   * measurement's bounds, alone and all together; opening counts as progress.
   */
  async open(): Promise<PDFDocumentProxy> {
    const worker = takeWorker();
    this.opened = { worker, release: () => undefined };
    await worker.promise;
    // The document's bounds grow with its size, which an address tells with its first range;
    // they are set before the document is opened.
    const at = "url" in this.source ? await pdfAt(this.source.url) : undefined;
    if (at) this.documentBytes = at.size ?? 0;
    this.opened.release = hearPageCosts(
      worker.port,
      (report) => this.watch.trip(pdfPageCostText(report)),
      {
        ...pageCostBounds,
        bytes: this.bounds.inflatedBytes,
        document: documentCostBounds(this.documentBytes),
      },
    );
    this.opened.task =
      "bytes" in this.source
        ? openPdfBytes(this.source.bytes, worker, this.options)
        : openPdfAt(at!, worker, { fontFaces: false });
    const task = this.opened.task;
    const doc = await task.promise;
    this.watch.progress();
    return doc;
  }

  /**
   * Every page's text, in page order, within the measurement's bounds. What each page costs
   * the worker is bounded too, from the opening on, and a page that passes a bound ends the
   * measurement.
   */
  async pageTexts(doc: PDFDocumentProxy): Promise<string[]> {
    const texts = new PageTexts(doc.numPages, this.watch, this.bounds);
    void texts.readWith(textSource(doc), pagesInFlight);
    return await texts.all;
  }

  close(honest: boolean): void {
    this.watch.stop();
    if (!this.opened) return;
    const { task, worker, release } = this.opened;
    release();
    if (task && honest && !this.busy) {
      task.destroy().then(
        () => keepWorker(worker, this.documentBytes),
        () => worker.destroy(),
      );
    } else {
      void task?.destroy().catch(() => undefined);
      worker.destroy();
    }
  }
}

/**
 * Runs the work on the document, opened in a worker of the measurement's own; it fails as soon
 * as the measurement trips its watch, and its worker is ended or kept when it ends.
 */
async function measured<T>(
  source: PdfSource,
  bounds: PdfBounds,
  work: (doc: PDFDocumentProxy, measurement: Measurement) => Promise<T>,
  options: PdfBytesOptions = {},
): Promise<T> {
  await measurementSlots.take();
  const measurement = new Measurement(source, bounds, options);
  let honest = false;
  try {
    const result = await Promise.race([
      measurement.open().then((doc) => work(doc, measurement)),
      measurement.watch.failed,
    ]);
    honest = true;
    return result;
  } catch (error) {
    // pdf.js's own words ("Invalid Root reference.") become Pellory's.
    const text = pdfFailureText(error, "The PDF");
    throw text === undefined ? error : new Error(text);
  } finally {
    measurement.close(honest);
    measurementSlots.give();
  }
}

async function documentInfo(doc: PDFDocumentProxy): Promise<{ title?: string; author?: string }> {
  try {
    const info = (await doc.getMetadata()).info as Record<string, unknown> | undefined;
    const field = (name: string) =>
      typeof info?.[name] === "string" ? (info[name] as string).trim() : undefined;
    return { title: field("Title"), author: field("Author") };
  } catch {
    return {};
  }
}

function countEntries(entries: readonly OutlineEntry[]): number {
  return entries.reduce((sum, entry) => sum + 1 + countEntries(entry.items ?? []), 0);
}

/**
 * Start marks from the outline: top-level entries, and their children when it is small.
 * `progress` hears of each destination looked up.
 */
export async function outlineMarks(
  doc: PDFDocumentProxy,
  progress: () => void = () => undefined,
): Promise<UnitMark[]> {
  let outline: OutlineEntry[] | null;
  try {
    outline = (await doc.getOutline()) as OutlineEntry[] | null;
  } catch {
    return [];
  }
  if (!outline || outline.length === 0) return [];
  const withChildren = countEntries(outline) <= maxOutlineEntries;
  const wanted: { title: string; dest: unknown; section?: string }[] = [];
  for (const entry of outline) {
    wanted.push({ title: entry.title, dest: entry.dest });
    if (!withChildren) continue;
    for (const child of entry.items ?? []) {
      wanted.push({ title: child.title, dest: child.dest, section: entry.title });
    }
  }
  const marks: UnitMark[] = [];
  for (const entry of wanted) {
    const start = await pdfDestinationPage(doc, entry.dest);
    progress();
    if (start === undefined) continue;
    const mark: UnitMark = { title: entry.title ?? "", start };
    if (entry.section !== undefined) mark.section = entry.section;
    marks.push(mark);
  }
  return marks;
}

/** Page 1's size at scale 1, and the scale that draws it at most 960 × 1920 pixels. */
async function firstPage(doc: PDFDocumentProxy) {
  const page = await doc.getPage(1);
  const { width, height } = page.getViewport({ scale: 1 });
  if (!(width > 0) || !(height > 0)) return undefined;
  const scale = Math.min(firstPageMaxWidth / width, previewMaxHeight / height);
  const viewport = page.getViewport({ scale });
  return { page, viewport, width: Math.round(viewport.width), height: Math.round(viewport.height) };
}

/**
 * Draws page 1 on white into a canvas as wide as the drawing, of its own height or of the one
 * `frame` gives, at the top `frame` gives; nothing without a document or on any failure.
 */
async function drawFirstPage(
  doc: PDFDocumentProxy,
  frame?: (width: number, height: number) => { height: number; top: number },
): Promise<HTMLCanvasElement | undefined> {
  if (typeof document === "undefined") return undefined;
  try {
    const first = await firstPage(doc);
    if (!first) return undefined;
    const { height, top } = frame?.(first.width, first.height) ?? { height: first.height, top: 0 };
    const canvas = document.createElement("canvas");
    canvas.width = first.width;
    canvas.height = height;
    await first.page.render({
      canvas,
      viewport: first.viewport,
      background: coverBackground,
      transform: top === 0 ? undefined : [1, 0, 0, 1, 0, top],
    }).promise;
    return canvas;
  } catch {
    return undefined;
  }
}

/**
 * What the work gives, or nothing once `coverDrawMs` has passed; the measurement's worker is
 * then left busy, and is ended with it.
 */
async function withinCoverTime<T>(
  work: Promise<T | undefined>,
  measurement: Measurement,
): Promise<T | undefined> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<undefined>((resolve) => {
    timer = setTimeout(() => {
      measurement.busy = true;
      resolve(undefined);
    }, coverDrawMs);
  });
  try {
    return await Promise.race([work, late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The first page on a white card of the document's 3:4 shape, cut or banded as needed: drawn
 * once, straight into the card's canvas.
 */
async function pdfCover(doc: PDFDocumentProxy) {
  const canvas = await drawFirstPage(doc, (width, height) => {
    const cardHeight = Math.round(width / aspectForKind("document"));
    return { height: cardHeight, top: Math.max(0, (cardHeight - height) / 2) };
  });
  return canvas ? canvasToJpeg(canvas) : undefined;
}

/** Words or pages, parts from the outline, title, author and a cover of a PDF's bytes. */
export function resolvePdf(bytes: Uint8Array): Promise<Resolution> {
  return resolvePdfWithin(bytes, pdfBounds);
}

/**
 * `resolvePdf` within other bounds; with `takeOver` the bytes themselves go to the worker and
 * the caller's are left empty.
 */
export function resolvePdfWithin(
  bytes: Uint8Array,
  bounds: Partial<PdfBounds>,
  options: PdfBytesOptions = {},
): Promise<Resolution> {
  return measured({ bytes }, { ...pdfBounds, ...bounds }, measurePdf, options);
}

/**
 * `resolvePdf` of the file at an address that answers ranges, read a range at a time as its
 * pages are read: a file whose opening fails early is never read whole, and none is held
 * twice.
 */
export function resolvePdfAt(url: string): Promise<Resolution> {
  return measured({ url }, pdfBounds, measurePdf);
}

async function measurePdf(doc: PDFDocumentProxy, measurement: Measurement): Promise<Resolution> {
  // The page tree's own count: no page is parsed for it.
  const pages = doc.numPages;
  if (pages > maxPdfPages) throw new Error(pdfTooLongText(pages));
  const progress = () => measurement.watch.progress();
  // The information and the outline are asked for while the pages are read.
  const info = documentInfo(doc).finally(progress);
  const marks = outlineMarks(doc, progress);
  // Past the pages read for words there are no words: the document is measured by its pages.
  const texts = pages <= maxPagesReadForWords ? await measurement.pageTexts(doc) : [];
  // The cover is drawn once the pages are read, so that a first page slow to
  // draw holds up no text; it never counts as a stall, having a bound of its own.
  progress();
  const cover = withinCoverTime(pdfCover(doc), measurement);
  const pageWords = texts.map(countWords);
  const totalWords = pageWords.reduce((a, b) => a + b, 0);
  const byPages = totalWords < minWordsPerPage * pages;
  const spanOf = (from: number, to: number): Basis =>
    byPages
      ? { measure: "pages", count: to - from }
      : { measure: "words", count: pageWords.slice(from, to).reduce((a, b) => a + b, 0) };
  const units = unitsFromMarks(await marks, pages, spanOf);
  return makeResolution({
    ...(await info),
    basis: byPages ? { measure: "pages", count: pages } : { measure: "words", count: totalWords },
    text: byPages
      ? undefined
      : texts
          .join("\n")
          .replace(/[ \t]+/g, " ")
          .trim(),
    units: units.length >= 2 ? units : undefined,
    coverBytes: await cover,
  });
}

/**
 * The first page as a JPEG picture, or nothing; never fails, and gives up at its bounds. The
 * file comes as its bytes, or as an address read a range at a time (`resolvePdfAt`).
 */
export async function pdfFirstPage(
  file: Uint8Array | string,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  const source: PdfSource = typeof file === "string" ? { url: file } : { bytes: file };
  try {
    return await measured(source, pdfBounds, (doc, measurement) =>
      withinCoverTime(
        drawFirstPage(doc).then((canvas) => (canvas ? canvasToJpeg(canvas) : undefined)),
        measurement,
      ),
    );
  } catch {
    return undefined;
  }
}
