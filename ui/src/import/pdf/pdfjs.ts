// Opening PDF documents with pdf.js. The renderer parses in its own worker, whose script is
// an embedded front-end file (rendererWorker.ts, built with pdf.js's worker in it); its
// character maps, standard fonts, decoders and colour profiles are embedded under /pdfjs/.
// This module is loaded only when a PDF is first needed.
// The web view lacks some of what the current build expects (async iteration of streams,
// among others): the renderer's legacy build carries those pieces itself.
import {
  GlobalWorkerOptions,
  PDFDataRangeTransport,
  PDFWorker,
  VerbosityLevel,
  getDocument,
} from "pdfjs-dist/legacy/build/pdf.mjs";
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from "pdfjs-dist/legacy/build/pdf.mjs";
import workerUrl from "./rendererWorker?worker&url";

export type { PDFDocumentLoadingTask, PDFDocumentProxy };
export { PDFWorker };

import { maxImagePixels } from "./pageBound";
import { ensureStreamIteration } from "./streamIteration";

ensureStreamIteration();
GlobalWorkerOptions.workerSrc = workerUrl;

/**
 * The renderer tells only of errors: a hostile document can make it warn of every one of
 * millions of operations, and writing each to the console costs more than reading it.
 */
const verbosity = VerbosityLevel.ERRORS;

export { maxImagePixels };

/** Where the renderer's resources are served, below the page's base address. */
const resourceRoot = "pdfjs/";

export interface PdfResourceOptions {
  cMapUrl?: string;
  standardFontDataUrl?: string;
  wasmUrl?: string;
  iccUrl?: string;
}

/** The resource addresses every document is opened with; none where there is no document. */
export function pdfResourceOptions(): PdfResourceOptions {
  if (typeof document === "undefined") return {};
  const under = (folder: string) => new URL(`${resourceRoot}${folder}/`, document.baseURI).href;
  return {
    cMapUrl: under("cmaps"),
    standardFontDataUrl: under("standard_fonts"),
    wasmUrl: under("wasm"),
    iccUrl: under("iccs"),
  };
}

let sharedWorker: PDFWorker | undefined;

/**
 * The one renderer worker every document is parsed in: starting a worker means loading and
 * compiling the renderer's whole parser, so it is done once, when the first PDF is opened.
 * Destroying a document's loading task leaves a worker it was given running.
 */
export function rendererWorker(): PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = newPdfWorker();
  return sharedWorker;
}

/** A renderer worker of its own, as quiet as the documents opened in it. */
export function newPdfWorker(): PDFWorker {
  return new PDFWorker({ verbosity });
}

/** How `openPdfBytes` takes the bytes. */
export interface PdfBytesOptions {
  /**
   * Hands the caller's buffer itself to the worker rather than a copy of it: the caller's bytes
   * are left empty, and a document of hundreds of megabytes is held once rather than twice.
   */
  takeOver?: boolean;
}

/**
 * Starts loading a document from a copy of the bytes (the worker takes over the buffer it is
 * given), or from the bytes themselves with `takeOver`. The caller awaits `promise` and
 * destroys the task when done. Such a document is read for its text and draws at most its
 * first page once, so its fonts are not loaded into the page: the few glyphs drawn are drawn
 * as outlines.
 */
export function openPdfBytes(
  bytes: Uint8Array,
  worker: PDFWorker = rendererWorker(),
  { takeOver = false }: PdfBytesOptions = {},
): PDFDocumentLoadingTask {
  return getDocument({
    // pdf.js hands the worker a buffer the bytes fill whole, and copies a view of a part.
    data: takeOver ? bytes : bytes.slice(),
    worker,
    verbosity,
    maxImageSize: maxImagePixels,
    isEvalSupported: false,
    disableFontFace: true,
    ...pdfResourceOptions(),
  });
}

/**
 * How much of a document shown from an address is asked for at once. The reader's addresses
 * are files on this machine served in ranges: a megabyte comes in a few milliseconds, and a
 * page seldom needs more than one such piece.
 */
export const pdfRangeChunkBytes = 1024 * 1024;

/** Times a range that could not be read is asked for again before the page waiting for it is left blank. */
const rangeTries = 3;

/** Bytes `from` to `to` (exclusive) of the file at the address, asked for as ranges until all have come. */
async function readRange(
  url: string,
  from: number,
  to: number,
  signal: AbortSignal,
): Promise<Uint8Array> {
  const whole = new Uint8Array(to - from);
  let at = from;
  while (at < to) {
    const answer = await fetch(url, { headers: { Range: `bytes=${at}-${to - 1}` }, signal });
    if (answer.status !== 206) {
      await answer.body?.cancel().catch(() => undefined);
      throw new Error(`The file answered ${answer.status} to a range`);
    }
    const piece = new Uint8Array(await answer.arrayBuffer());
    if (piece.length === 0) throw new Error("The file ended before the range did");
    whole.set(piece.subarray(0, to - at), at - from);
    at += piece.length;
  }
  return whole;
}

/**
 * A file at an address handed to pdf.js in the ranges it asks for, so that only the parts of
 * the file its pages need are ever read, and none is held twice on its way to the worker.
 */
export class RangeReads extends PDFDataRangeTransport {
  private readonly stopped = new AbortController();

  constructor(
    private readonly url: string,
    length: number,
    first: Uint8Array,
  ) {
    super(length, first);
  }

  override requestDataRange(begin: number, end: number): void {
    void this.read(begin, end);
  }

  override abort(): void {
    this.stopped.abort();
  }

  private async read(begin: number, end: number): Promise<void> {
    for (let tried = 1; ; tried++) {
      try {
        this.onDataRange(begin, await readRange(this.url, begin, end, this.stopped.signal));
        return;
      } catch (error) {
        if (this.stopped.signal.aborted) return;
        if (tried >= rangeTries) {
          console.warn("A part of the PDF could not be read:", error);
          return;
        }
      }
    }
  }
}

/**
 * A document at an address: read in the ranges pdf.js asks for where the address answers
 * ranges (the files of this machine the host serves do), else read whole by pdf.js itself.
 */
export interface PdfAtAddress {
  url: string;
  ranges?: RangeReads;
  /** The file's size, where its first range told it. */
  size?: number;
}

/**
 * The document at the address, from the answer to its first piece asked for as a range; an
 * address that answers with the whole file instead is left to pdf.js to read.
 */
export async function pdfAtAddress(url: string, signal?: AbortSignal): Promise<PdfAtAddress> {
  const answer = await fetch(url, {
    headers: { Range: `bytes=0-${pdfRangeChunkBytes - 1}` },
    signal,
  });
  const size = Number(
    /^bytes \d+-\d+\/(\d+)$/.exec(answer.headers.get("Content-Range") ?? "")?.[1],
  );
  if (answer.status !== 206 || !Number.isSafeInteger(size)) {
    // pdf.js reads it whole, and says so in its own way when it cannot.
    await answer.body?.cancel().catch(() => undefined);
    return { url };
  }
  const first = new Uint8Array(await answer.arrayBuffer());
  return { url, size, ranges: new RangeReads(url, size, first) };
}

/**
 * Starts loading a document at an address (`pdfAtAddress`), with the same resources, in
 * `worker`. Only the ranges of the file that its pages need are read, as they are read: the
 * file is never held whole on its way to the worker, and one whose opening fails early (a
 * broken index in a file too large to rebuild it) is never read to its end. The reader shows
 * a document's fonts; measuring (`fontFaces`: false) draws at most its first page once, its
 * few glyphs as outlines.
 */
export function openPdfAt(
  at: PdfAtAddress,
  worker: PDFWorker = rendererWorker(),
  { fontFaces = true }: { fontFaces?: boolean } = {},
): PDFDocumentLoadingTask {
  return getDocument({
    ...(at.ranges ? { range: at.ranges, length: at.ranges.length } : { url: at.url }),
    worker,
    verbosity,
    maxImageSize: maxImagePixels,
    isEvalSupported: false,
    disableFontFace: !fontFaces,
    disableStream: true,
    disableAutoFetch: true,
    rangeChunkSize: pdfRangeChunkBytes,
    ...pdfResourceOptions(),
  });
}

/** Starts loading the document at an address for the reader (`openPdfAt`). */
export async function openPdfUrl(
  url: string,
  worker: PDFWorker = rendererWorker(),
  signal?: AbortSignal,
): Promise<PDFDocumentLoadingTask> {
  return openPdfAt(await pdfAtAddress(url, signal), worker);
}

/** A page reference as pdf.js hands it out inside explicit destinations. */
function isPageRef(value: unknown): value is { num: number; gen: number } {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { num?: unknown }).num === "number" &&
    typeof (value as { gen?: unknown }).gen === "number"
  );
}

/**
 * The zero-based page index of an outline or link destination: a name is looked up among the
 * document's named destinations, then the explicit destination's first element is a page
 * index or a page reference. Anything else, or any failure, gives nothing.
 */
export async function pdfDestinationPage(
  doc: PDFDocumentProxy,
  destination: unknown,
): Promise<number | undefined> {
  try {
    const explicit =
      typeof destination === "string" ? await doc.getDestination(destination) : destination;
    if (!Array.isArray(explicit) || explicit.length === 0) return undefined;
    const target: unknown = explicit[0];
    if (typeof target === "number") {
      return Number.isInteger(target) && target >= 0 && target < doc.numPages ? target : undefined;
    }
    if (isPageRef(target)) return await doc.getPageIndex(target);
    return undefined;
  } catch {
    return undefined;
  }
}
