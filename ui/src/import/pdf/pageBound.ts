// What a page, and a document, may cost the renderer's worker, and how the worker tells the
// page that one passed it. pdf.js decodes a page's content on many roads (filters and their
// chains, predictors, object streams, forms drawn over and over, glyph procedures, pictures,
// shadings, several pages sharing one stream), each of which can turn a small file into
// gigabytes; the worker's build of pdf.js is patched to charge them all to the page being read
// (workerBound.ts), or to the document when no page reads them, and a page or a document that
// passes a bound stops being read, its reason sent to the page beside pdf.js's messages.
// This module holds what both sides share, and the page's side.

/** What the pages read at once, or one after another, may cost the worker together. */
export interface DocumentCostBounds {
  /** Most bytes of content all the document's pages may unpack to, each time read. */
  bytes: number;
  /** Most operations all its pages may hold, each time read. */
  operations: number;
  /** Most values all its pages may hold, each time read. */
  values: number;
}

/** What one page may cost; a measurement may set its own. */
export interface PageCostBounds {
  /** Most bytes of content the page's streams may unpack to, forms counted each time drawn. */
  bytes: number;
  /** Most operations the page's content may hold, glyph procedures and forms included. */
  operations: number;
  /** Most values (numbers, names, strings, operators) the page's content may hold. */
  values: number;
  /** Most pixels the page's pictures may have together, each by the larger of its sizes. */
  picturePixels: number;
  /** Most points the page's mesh shadings may make, the points of their patches included. */
  vertices: number;
  /** Most bytes of content the pages being read at the same time may unpack to together. */
  bytesAtOnce: number;
  /** What all the document's pages may cost together; none where pages are read as asked. */
  document?: DocumentCostBounds;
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
  // A page of several photographs as cameras take them holds some tens of millions of pixels,
  // a page scanned at 600 dpi some thirty-five. Drawn, a pixel costs four bytes in the page
  // and as many in the worker, and the reader draws a few pages at once.
  picturePixels: 64_000_000,
  // A mesh shading drawn by a design program has some thousands of points once pdf.js has
  // split its patches; each costs some two hundred bytes before pdf.js packs them.
  vertices: 500_000,
  // A page holds its content unpacked until it is read. A measurement reads eight pages at
  // once and the reader a few: three pages at their bound, or eight maps of tens of megabytes.
  bytesAtOnce: 192 * 2 ** 20,
};

/**
 * What a document's pages may cost together when all are read, by its size in bytes. Honest
 * content comes from the file, packed a few times over; forms drawn on every page are read
 * again for each. A small file whose thousand pages each stay just within their bounds would
 * keep the worker busy for many minutes, and fails after some dozens of them instead.
 */
export function documentCostBounds(fileBytes: number): DocumentCostBounds {
  return {
    bytes: Math.max(512 * 2 ** 20, 64 * fileBytes),
    operations: Math.max(5_000_000, 4 * fileBytes),
    values: Math.max(20_000_000, 16 * fileBytes),
  };
}

/**
 * What a page the reader draws may cost. Drawn, an operation costs the page a few hundred
 * bytes until the page is drawn (its list of operations, sent from the worker, and what the
 * drawing makes of it): a page at the worker's bound of half a million would take the window
 * past half a gigabyte with the page beside it, while a dense page of text holds some fifty
 * thousand and a detailed map a few hundred thousand.
 */
export const shownPageBounds: PageCostBounds = { ...pageCostBounds, operations: 250_000 };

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

/**
 * Most bytes a document's object streams may unpack to in all: they hold its objects in some
 * megabytes, and pdf.js unpacks one anew for each object of it that it did not keep.
 */
export const maxObjectStreamBytes = 256 * 2 ** 20;

/**
 * Most pixels a picture may have to be drawn: a page scanned at 600 dpi in colour has some
 * thirty-five million. pdf.js leaves a picture whose dictionary says more out of the page
 * before decoding it; one whose own data says more is a page made to pass that check.
 */
export const maxImagePixels = 40_000_000;

/**
 * Largest file whose broken index of objects pdf.js may rebuild: it reads the whole file as
 * text to do so, as much again in memory, and a damaged file of hundreds of megabytes would
 * keep the worker scanning for half a minute.
 */
export const maxRebuildBytes = 64 * 2 ** 20;

/**
 * Most objects a rebuilt index may list: a book of thousands of pages holds some tens of
 * thousands, and each object the rebuild finds costs it some hundred bytes.
 */
export const maxRebuiltObjects = 500_000;

/**
 * Most operators one calculator function may hold: such a function holds some tens, and pdf.js
 * runs it for each sample of a shading or a colour.
 */
export const maxFunctionOperators = 100_000;

/**
 * Most pages a document may claim, measured or shown. The longest real documents (law codes,
 * dictionaries) run to tens of thousands of pages; a page tree claiming more (a few bytes can
 * list one page half a million times) is not a document to read.
 */
export const maxPdfPages = 50_000;

/**
 * Most entries of an outline that are read: the longest books' outlines (a law code's, a
 * dictionary's) hold some thousands. Past this the rest of the outline is left unread.
 */
export const maxOutlineItems = 5_000;

/**
 * Most character codes the maps of a document's fonts (their maps to Unicode and their own
 * encodings) may map in all, a range counted by its codes before pdf.js makes anything for
 * them: a font maps at most 65,536 two-byte codes and most some hundreds, while one line of a
 * map may claim sixteen million. Each code mapped costs pdf.js about a hundred bytes: maps at
 * this bound take some 250 MB and three seconds.
 */
export const maxMappedCodes = 2_097_152;

/**
 * Most samples the sampled functions of one page's shadings, or a document's other functions
 * (of colours and masks, each counted once), may hold together, counted by their size before
 * their data is read: a gradient's function holds some hundreds and a colour lookup of three
 * inputs about 150,000, while pdf.js keeps eight bytes or more for each sample its size claims,
 * whatever its data holds (some 128 MB at this bound).
 */
export const maxFunctionSamples = 8_388_608;

/**
 * Most annotations one page may list, each counted once however often it is listed: a page of
 * an index or a form lists some hundreds of links or fields. pdf.js makes an object of each and
 * gathers the page's text under each, some tens of kilobytes for one that covers the page (a
 * page of this many such links takes some 150 MB and ten seconds to draw with its links); a
 * page listing more is not drawn.
 */
export const maxPageAnnotations = 5_000;

/**
 * Longest XML metadata that is read: a document's is some kilobytes, tens with a thumbnail or
 * a long history, while pdf.js's parser makes an object of each element and takes time growing
 * with the square of their number (under half a second at this bound). Pellory reads nothing of
 * it, so longer metadata is left unread rather than failing the document.
 */
export const maxMetadataBytes = 128 * 1024;

/**
 * How far a file larger than `maxRebuildBytes` is read for its index of objects: back from its
 * end for where the index is said to start, and on from there to the index's first token. An
 * honest file says so in its last kilobyte and its index starts right there; a file whose
 * index is not found so is one only a rebuild could mend, and looking further would have
 * pdf.js read all of it.
 */
export const maxIndexSearchBytes = 2 ** 20;

/** Which bound a page passed; the page's own bounds come first. */
export type PageCostKind =
  | "bytes"
  | "operations"
  | "values"
  | "token"
  | "picture"
  | "pictures"
  | "vertices"
  | "atOnce"
  | "samples"
  | "annotations";

/** Which bound a document passed. */
export type DocumentCostKind =
  | "documentBytes"
  | "documentOperations"
  | "documentValues"
  | "stream"
  | "objectStreams"
  | "rebuildBytes"
  | "rebuildObjects"
  | "mappedCodes";

export type CostKind = PageCostKind | DocumentCostKind;

const documentKinds: ReadonlySet<CostKind> = new Set<DocumentCostKind>([
  "documentBytes",
  "documentOperations",
  "documentValues",
  "stream",
  "objectStreams",
  "rebuildBytes",
  "rebuildObjects",
  "mappedCodes",
]);

/** What the worker tells the page when a page or the document passed a bound. */
export interface PageCostReport {
  /** The one-based page, or null for what is read outside any page. */
  page: number | null;
  kind: CostKind;
  /** The bound passed: bytes, operations, characters, pixels, points, objects or codes. */
  bound: number;
}

/**
 * Whether the report is of the whole document rather than one page: its bounds are the
 * document's, or no page was being read.
 */
export const isDocumentCost = (report: PageCostReport) =>
  report.page === null || documentKinds.has(report.kind);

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

const allNumbers = (record: object | undefined, keys: readonly string[]) =>
  keys.every((key) => typeof (record as Record<string, unknown> | undefined)?.[key] === "number");

/** The bounds a message sets, if it sets any: null goes back to the worker's own. */
export function pageBoundsOf(data: unknown): PageCostBounds | null | undefined {
  if (typeof data !== "object" || data === null || !(pageBoundsKey in data)) return undefined;
  const value = (data as Record<string, unknown>)[pageBoundsKey] as PageCostBounds | null;
  if (value === null) return null;
  const pageKeys = ["bytes", "operations", "values", "picturePixels", "vertices", "bytesAtOnce"];
  if (!allNumbers(value, pageKeys)) return undefined;
  const document = value.document;
  if (document !== undefined && !allNumbers(document, ["bytes", "operations", "values"])) {
    return undefined;
  }
  return value;
}

/** What of a worker's port the page listens to. */
export interface WorkerPort {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

/**
 * Hears every page of the worker's that passes a bound, from now until the returned release.
 * With `bounds`, the pages read after this call are bounded by them (and the document's sums
 * start anew), and by the worker's own again after the release.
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
