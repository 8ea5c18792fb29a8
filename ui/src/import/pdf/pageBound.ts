// What a page may cost the renderer's worker, and how the worker tells the page that one
// passed it. pdf.js decodes a page's content on many roads (filters and their chains,
// predictors, object streams, forms drawn over and over, glyph procedures, several pages
// sharing one stream), each of which can turn a small file into gigabytes; the worker's build of
// pdf.js is patched to charge them all to the page being read (workerBound.ts), and a page
// that passes a bound stops being read, its reason sent to the page beside pdf.js's messages.
// This module holds what both sides share, and the page's side.

/** What one page may cost; a measurement may set its own. */
export interface PageCostBounds {
  /** Most bytes of content the page's streams may unpack to, forms counted each time drawn. */
  bytes: number;
  /** Most operations the page's content may hold, glyph procedures and forms included. */
  operations: number;
  /** Most values (numbers, names, strings, operators) the page's content may hold. */
  values: number;
}

export const pageCostBounds: PageCostBounds = {
  // A page's content is some kilobytes, a map's drawn line by line some tens of megabytes; a
  // few hundred kilobytes can unpack to gigabytes of operators. The reader draws a few pages
  // at once, each of which may reach this before it stops.
  bytes: 64 * 2 ** 20,
  // A dense page of text holds some fifty thousand operations and a detailed map some hundreds
  // of thousands; drawn, each costs the page a few hundred bytes, and read, some microseconds.
  operations: 500_000,
  // The operations' operands: a few each, a path's point two. Read values are kept by pdf.js,
  // some for good (names), so a page may not hold tens of millions of them.
  values: 4_000_000,
};

/**
 * Most characters one string or name of a document may hold: its text is some kilobytes at
 * most, and a string of tens of millions of characters costs the parser gigabytes to build.
 */
export const maxTokenChars = 4 * 2 ** 20;

/**
 * Most bytes one stream read outside any page (a font, a picture, the document's object
 * streams) may unpack to: a scanned page's picture at 600 dpi is about a hundred megabytes.
 */
export const maxLooseStreamBytes = 128 * 2 ** 20;

/** Which bound a page passed. */
export type PageCostKind = "bytes" | "operations" | "values" | "token";

/** What the worker tells the page when a page passed a bound. */
export interface PageCostReport {
  /** The one-based page, or null for a stream read outside any page. */
  page: number | null;
  kind: PageCostKind;
  /** The bound passed: bytes, operations or characters. */
  bound: number;
}

/** Key of the page's message that sets the bounds of the pages read after it. */
export const pageBoundsKey = "pelloryPageBounds";
/** Key of the worker's message that a page passed a bound. */
export const pageCostKey = "pelloryPageCost";

/** The report a message carries, if it is one. */
export function pageCostReportOf(data: unknown): PageCostReport | undefined {
  if (typeof data !== "object" || data === null || !(pageCostKey in data)) return undefined;
  const report = (data as Record<string, unknown>)[pageCostKey] as PageCostReport;
  return typeof report === "object" && report !== null ? report : undefined;
}

/** The bounds a message sets, if it sets any: null goes back to the worker's own. */
export function pageBoundsOf(data: unknown): PageCostBounds | null | undefined {
  if (typeof data !== "object" || data === null || !(pageBoundsKey in data)) return undefined;
  const value = (data as Record<string, unknown>)[pageBoundsKey] as PageCostBounds | null;
  if (value === null) return null;
  const numbers = [value?.bytes, value?.operations, value?.values];
  return numbers.every((n) => typeof n === "number") ? value : undefined;
}

/** What of a worker's port the page listens to. */
export interface WorkerPort {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

/**
 * Hears every page of the worker's that passes a bound, from now until the returned release.
 * With `bounds`, the pages read after this call are bounded by them, and by the worker's own
 * again after the release.
 */
export function hearPageCosts(
  port: WorkerPort,
  heard: (report: PageCostReport) => void,
  bounds?: PageCostBounds,
): () => void {
  const hear = (event: MessageEvent) => {
    const report = pageCostReportOf(event.data);
    if (report) heard(report);
  };
  port.addEventListener("message", hear);
  if (bounds) port.postMessage({ [pageBoundsKey]: bounds });
  return () => {
    port.removeEventListener("message", hear);
    if (bounds) port.postMessage({ [pageBoundsKey]: null });
  };
}

const sizeText = (bytes: number) =>
  bytes < 2 ** 20 ? `${bytes} bytes` : `${Math.round((bytes / 2 ** 20) * 100) / 100} MB`;

/**
 * What was passed, as the end of a sentence about a page: "unpacks to more than the 64 MB of
 * content a page can be <verb> with".
 */
export function pageCostPhrase(report: PageCostReport, verb: string): string {
  switch (report.kind) {
    case "bytes":
      return `unpacks to more than the ${sizeText(report.bound)} of content a page can be ${verb} with`;
    case "operations":
      return `holds more than the ${report.bound} operations a page can be ${verb} with`;
    case "values":
      return `holds more than the ${report.bound} values a page can be ${verb} with`;
    case "token":
      return `holds a string longer than the ${report.bound} characters a page can be ${verb} with`;
  }
}

/** Why a page is not shown in the reader. */
export function pageNotShownText(report: PageCostReport): string {
  return `This page ${pageCostPhrase(report, "shown")}`;
}

/** A page the reader does not draw because it costs more than a page may; its message says why. */
export class PageNotShownError extends Error {
  constructor(report: PageCostReport) {
    super(pageNotShownText(report));
    this.name = "PageNotShownError";
  }
}
