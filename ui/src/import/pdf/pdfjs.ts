// Opening PDF documents with pdf.js. The renderer parses in its own worker, whose script is
// an embedded front-end file (rendererWorker.ts, built with pdf.js's worker in it); its
// character maps, standard fonts, decoders and colour profiles are embedded under /pdfjs/.
// This module is loaded only when a PDF is first needed.
// The web view lacks some of what the current build expects (async iteration of streams,
// among others): the renderer's legacy build carries those pieces itself.
import {
  GlobalWorkerOptions,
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

/** Starts loading the document at an address, with the same resources, in `worker`. */
export function openPdfUrl(
  url: string,
  worker: PDFWorker = rendererWorker(),
): PDFDocumentLoadingTask {
  return getDocument({
    url,
    worker,
    verbosity,
    maxImageSize: maxImagePixels,
    isEvalSupported: false,
    ...pdfResourceOptions(),
  });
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
