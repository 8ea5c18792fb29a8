// Measuring a PDF file: its words, or its pages when it is mostly pictures; its outline as
// parts; its title and author; and a picture of its first page for the cover and previews.
import { canvasToJpeg, makeResolution } from "./resolutions";
import {
  openPdfBytes,
  PDFWorker,
  pdfDestinationPage,
  type PDFDocumentProxy,
} from "../import/pdf/pdfjs";
import type { Basis } from "../model/card";
import { previewMaxHeight } from "../model/constants";
import { countWords } from "../model/markdownText";
import type { Resolution } from "../model/resolution";
import { aspectForKind } from "../model/sizes";
import { unitsFromMarks, type UnitMark } from "../model/unitMarks";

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
 * Most pages a document may claim. The longest real documents (law codes, dictionaries) run
 * to tens of thousands of pages; a page tree claiming more is not a document to read.
 */
export const maxPdfPages = 50_000;
/**
 * Longest a measurement may take. Reading a thousand pages of text and drawing the cover fits
 * well within it on a busy machine; past it the worker doing the work is ended.
 */
export const pdfMeasureDeadlineMs = 45_000;

export const pdfTooLongText = (pages: number) =>
  `The PDF claims ${pages} pages, more than the ${maxPdfPages} a document can be measured with`;
export const pdfTimeoutText = `Measuring the PDF took longer than ${pdfMeasureDeadlineMs / 1000} seconds`;

type OutlineEntry = { title: string; dest: unknown; items?: OutlineEntry[] };

/** A page's text: each item's string, then a newline where a line ends, else a space. */
async function pageText(doc: PDFDocumentProxy, pageNumber: number): Promise<string> {
  const page = await doc.getPage(pageNumber);
  const content = await page.getTextContent();
  let text = "";
  for (const item of content.items) {
    if (!("str" in item)) continue;
    text += item.str + (item.hasEOL ? "\n" : " ");
  }
  return text;
}

/**
 * Every page's text, in page order. A few pages are asked for at once so that the worker
 * always has the next page to read while the page's thread takes in the last one.
 */
async function pageTexts(doc: PDFDocumentProxy): Promise<string[]> {
  const texts: string[] = new Array<string>(doc.numPages);
  let next = 1;
  const reader = async () => {
    while (next <= doc.numPages) {
      const n = next++;
      texts[n - 1] = await pageText(doc, n);
    }
  };
  await Promise.all(Array.from({ length: Math.min(pagesInFlight, doc.numPages) }, reader));
  return texts;
}

/**
 * Runs the work on the document in a renderer worker of its own, so that a document that
 * keeps the parser busy can be stopped: at the deadline the worker is ended and the work
 * fails with `pdfTimeoutText`. The worker ends when the work does in any case.
 */
async function withOwnWorker<T>(
  bytes: Uint8Array,
  work: (doc: PDFDocumentProxy) => Promise<T>,
  deadlineMs = pdfMeasureDeadlineMs,
): Promise<T> {
  await workerSlots.take();
  try {
    return await runInWorker(bytes, work, deadlineMs);
  } finally {
    workerSlots.give();
  }
}

/**
 * Measurements running at once, each in a worker of its own: many files dropped together
 * wait their turn rather than start a parser (tens of megabytes) each.
 */
export const pdfWorkersAtOnce = 2;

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

const workerSlots = new Slots(pdfWorkersAtOnce);

async function runInWorker<T>(
  bytes: Uint8Array,
  work: (doc: PDFDocumentProxy) => Promise<T>,
  deadlineMs: number,
): Promise<T> {
  const worker = new PDFWorker();
  const task = openPdfBytes(bytes, worker);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(pdfTimeoutText)), deadlineMs);
  });
  try {
    return await Promise.race([task.promise.then(work), deadline]);
  } finally {
    clearTimeout(timer);
    void task.destroy().catch(() => undefined);
    worker.destroy();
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

/** Start marks from the outline: top-level entries, and their children when it is small. */
export async function outlineMarks(doc: PDFDocumentProxy): Promise<UnitMark[]> {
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
    if (start === undefined) continue;
    const mark: UnitMark = { title: entry.title ?? "", start };
    if (entry.section !== undefined) mark.section = entry.section;
    marks.push(mark);
  }
  return marks;
}

/** Page 1 drawn at most 960 × 1920 pixels; nothing without a document or on any failure. */
async function renderFirstPage(doc: PDFDocumentProxy): Promise<HTMLCanvasElement | undefined> {
  if (typeof document === "undefined") return undefined;
  try {
    const page = await doc.getPage(1);
    const { width, height } = page.getViewport({ scale: 1 });
    if (!(width > 0) || !(height > 0)) return undefined;
    const scale = Math.min(firstPageMaxWidth / width, previewMaxHeight / height);
    const viewport = page.getViewport({ scale });
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(viewport.width);
    canvas.height = Math.round(viewport.height);
    await page.render({ canvas, viewport }).promise;
    return canvas;
  } catch {
    return undefined;
  }
}

/** The first page on a white card of the document's 3:4 shape, cut or banded as needed. */
async function pdfCover(doc: PDFDocumentProxy) {
  const page = await renderFirstPage(doc);
  if (!page) return undefined;
  const canvas = document.createElement("canvas");
  canvas.width = page.width;
  canvas.height = Math.round(page.width / aspectForKind("document"));
  const context = canvas.getContext("2d");
  if (!context) return undefined;
  context.fillStyle = coverBackground;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(page, 0, Math.max(0, (canvas.height - page.height) / 2));
  return canvasToJpeg(canvas);
}

/** Words or pages, parts from the outline, title, author and a cover of a PDF's bytes. */
export function resolvePdf(bytes: Uint8Array): Promise<Resolution> {
  return resolvePdfWithin(bytes, pdfMeasureDeadlineMs);
}

/** `resolvePdf` with another deadline. */
export function resolvePdfWithin(bytes: Uint8Array, deadlineMs: number): Promise<Resolution> {
  return withOwnWorker(bytes, measurePdf, deadlineMs);
}

async function measurePdf(doc: PDFDocumentProxy): Promise<Resolution> {
  // The page tree's own count: no page is parsed for it.
  const pages = doc.numPages;
  if (pages > maxPdfPages) throw new Error(pdfTooLongText(pages));
  // Past the pages read for words there are no words: the document is measured by its pages.
  const texts = pages <= maxPagesReadForWords ? await pageTexts(doc) : [];
  const pageWords = texts.map(countWords);
  const totalWords = pageWords.reduce((a, b) => a + b, 0);
  const byPages = totalWords < minWordsPerPage * pages;
  const spanOf = (from: number, to: number): Basis =>
    byPages
      ? { measure: "pages", count: to - from }
      : { measure: "words", count: pageWords.slice(from, to).reduce((a, b) => a + b, 0) };
  const info = await documentInfo(doc);
  const units = unitsFromMarks(await outlineMarks(doc), pages, spanOf);
  return makeResolution({
    ...info,
    basis: byPages ? { measure: "pages", count: pages } : { measure: "words", count: totalWords },
    text: byPages
      ? undefined
      : texts
          .join("\n")
          .replace(/[ \t]+/g, " ")
          .trim(),
    units: units.length >= 2 ? units : undefined,
    coverBytes: await pdfCover(doc),
  });
}

/** The first page as a JPEG picture, or nothing; never fails, and gives up at the deadline. */
export async function pdfFirstPage(
  bytes: Uint8Array,
): Promise<{ bytes: Uint8Array; extension: string } | undefined> {
  try {
    return await withOwnWorker(bytes, async (doc) => {
      const canvas = await renderFirstPage(doc);
      return canvas ? await canvasToJpeg(canvas) : undefined;
    });
  } catch {
    return undefined;
  }
}
