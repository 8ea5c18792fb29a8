/// <reference types="vite/client" />
// Opening PDF documents with pdf.js, its worker one of the page's own files.
import {
  getDocument,
  GlobalWorkerOptions,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
} from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

GlobalWorkerOptions.workerSrc = workerUrl;

export function openPdfUrl(url: string): PDFDocumentLoadingTask {
  return getDocument({ url });
}

/** The zero-based page index of a destination, or nothing. */
export async function pdfDestinationPage(
  document: PDFDocumentProxy,
  destination: unknown,
): Promise<number | undefined> {
  try {
    const explicit =
      typeof destination === "string" ? await document.getDestination(destination) : destination;
    if (!Array.isArray(explicit) || explicit.length === 0) return undefined;
    const target: unknown = explicit[0];
    if (typeof target === "number")
      return Number.isInteger(target) && target >= 0 ? target : undefined;
    if (target !== null && typeof target === "object") {
      return await document.getPageIndex(target as Parameters<PDFDocumentProxy["getPageIndex"]>[0]);
    }
    return undefined;
  } catch {
    return undefined;
  }
}
