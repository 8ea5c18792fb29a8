// The worker's side of what a page and a document may cost (pageBound.ts). The worker's build
// of pdf.js is patched (workerPatches.ts) to call `pdfBound` where its decoding costs: a
// decoding stream growing its buffer or inflating with the platform's decoder, the lexer
// reading a value or building a string or a name, the evaluator reading an operation, showing
// glyphs of a Type 3 font, starting to read a page's content, a form or a glyph procedure,
// parsing a shading or placing a picture, a picture's decoder about to size its buffer, the
// calculator functions' lexer, a sampled function sizing its samples, a map of character codes
// mapping a range of them, a page listing its annotations, and the document's opening: its
// object streams, the search for its index of objects and the rebuild of a broken one, its XML
// metadata.
// A page's costs are charged to its task: the evaluator hands each stream it reads (and the
// streams it decodes from) the task's budget, so that what a page decodes is charged to it
// whenever the decoding happens, and a form drawn many times is charged each time, as pdf.js
// reads it anew each time. The pages read at once are bounded together, and a measurement
// sets bounds on all of a document's pages together. Streams read outside any page are bounded
// one by one, and a document whose such stream passed its bound reads no more of them.
// Past a bound the budget is spent: every later charge of the page throws at once, so that
// whatever road pdf.js was on, and whatever errors it chooses to ignore, it ends the page soon.
import {
  maxFunctionOperators,
  maxFunctionSamples,
  maxImagePixels,
  maxIndexSearchBytes,
  maxLooseStreamBytes,
  maxMappedCodes,
  maxMetadataBytes,
  maxObjectStreamBytes,
  maxPageAnnotations,
  maxRebuildBytes,
  maxRebuiltObjects,
  maxTokenChars,
  pageBoundsOf,
  pageCostBounds,
  pageCostKey,
  type CostKind,
  type DocumentCostBounds,
  type PageCostBounds,
  type PageCostReport,
} from "./pageBound";
import { jbig2Size, jpegSize, type PictureSize } from "./pictureSizes";

/** The error a charge past a bound throws inside pdf.js. */
export class PageCostError extends Error {
  constructor(readonly report: PageCostReport) {
    super(`A PDF passed its bound of ${report.bound} (${report.kind})`);
    this.name = "PageCostError";
  }
}

/** What the pages of one document have cost together, under the bounds a measurement set. */
class DocumentSums {
  bytes = 0;
  operations = 0;
  values = 0;
  constructor(readonly bounds: DocumentCostBounds) {}
}

/** What the budgets of the worker share: the pages being read, and the document's sums. */
interface Shared {
  /** Bytes unpacked by the pages being read now. */
  live: number;
  sums: DocumentSums | null;
}

/** What one page has cost so far. */
export class PageBudget {
  bytes = 0;
  operations = 0;
  values = 0;
  pixels = 0;
  vertices = 0;
  samples = 0;
  spent: PageCostReport | null = null;
  finished = false;

  constructor(
    readonly page: number | null,
    readonly bounds: PageCostBounds,
    private readonly shared: Shared,
    private readonly report: (report: PageCostReport) => void,
  ) {}

  /** Throws once the budget is spent, reporting the first bound passed. */
  pass(kind: CostKind, bound: number): never {
    if (this.spent === null) {
      this.spent = { page: this.page, kind, bound };
      this.report(this.spent);
    }
    throw new PageCostError(this.spent);
  }

  private check(): void {
    if (this.spent) throw new PageCostError(this.spent);
  }

  chargeBytes(bytes: number): void {
    this.check();
    this.bytes += bytes;
    if (!this.finished) this.shared.live += bytes;
    const sums = this.shared.sums;
    if (sums) sums.bytes += bytes;
    if (this.bytes > this.bounds.bytes) this.pass("bytes", this.bounds.bytes);
    if (!this.finished && this.shared.live > this.bounds.bytesAtOnce) {
      this.pass("atOnce", this.bounds.bytesAtOnce);
    }
    if (sums && sums.bytes > sums.bounds.bytes) this.pass("documentBytes", sums.bounds.bytes);
  }

  chargeOperations(operations: number): void {
    this.check();
    this.operations += operations;
    const sums = this.shared.sums;
    if (sums) sums.operations += operations;
    if (this.operations > this.bounds.operations) {
      this.pass("operations", this.bounds.operations);
    }
    if (sums && sums.operations > sums.bounds.operations) {
      this.pass("documentOperations", sums.bounds.operations);
    }
  }

  chargeValues(values: number): void {
    this.check();
    this.values += values;
    const sums = this.shared.sums;
    if (sums) sums.values += values;
    if (this.values > this.bounds.values) this.pass("values", this.bounds.values);
    if (sums && sums.values > sums.bounds.values) {
      this.pass("documentValues", sums.bounds.values);
    }
  }

  chargePixels(pixels: number): void {
    this.check();
    this.pixels += pixels;
    if (this.pixels > this.bounds.picturePixels) {
      this.pass("pictures", this.bounds.picturePixels);
    }
  }

  chargeVertices(vertices: number): void {
    this.check();
    this.vertices += vertices;
    if (this.vertices > this.bounds.vertices) this.pass("vertices", this.bounds.vertices);
  }

  chargeSamples(samples: number): void {
    this.check();
    this.samples += samples;
    if (this.samples > maxFunctionSamples) this.pass("samples", maxFunctionSamples);
  }

  /** The page's task ended: what it unpacked no longer counts among the pages read now. */
  finish(): void {
    if (this.finished) return;
    this.finished = true;
    this.shared.live -= this.bytes;
  }
}

/** What one document's reading outside its pages has cost, kept on its index of objects. */
class DocumentState {
  objectStreamBytes = 0;
  rebuiltObjects = 0;
  mappedCodes = 0;
  functionSamples = 0;
  /** The functions outside any page whose samples were counted, each once. */
  readonly functions = new Set<string>();
  spent: PageCostReport | null = null;
}

/** What pdf.js's streams carry for the bound. */
interface Charged {
  pelloryBudget?: PageBudget;
  /** What a stream read outside any page has unpacked to. */
  pelloryLoose?: number;
  /** The document whose object stream it is. */
  pelloryObjects?: DocumentState;
  /** The page whose pictures it counts among, and the pixels it was counted for. */
  pelloryPicture?: PageBudget;
  pelloryPixels?: number;
  /** The document whose codes a map of character codes maps. */
  pelloryCodes?: DocumentState;
}
interface StreamLike extends Charged {
  ensureBuffer?: unknown;
  getByte?: unknown;
  length?: number;
  stream?: unknown;
  streams?: unknown;
  dict?: { xref?: unknown; objId?: unknown } | null;
  width?: unknown;
  height?: unknown;
}
interface TaskLike {
  name?: unknown;
}
/** A glyph procedure as pdf.js keeps it: its operations and their arguments. */
interface GlyphProcedure {
  fnArray?: { length: number };
  argsArray?: unknown[];
}
/** What of a Type 3 font the bound reads: each glyph procedure. */
interface FontLike {
  isType3Font?: boolean;
  charProcOperatorList?: Record<string, GlyphProcedure | undefined>;
}
interface GlyphLike {
  operatorListId?: string | number;
}

/** Numbers of a path pdf.js packs per segment: a move or a line is three. */
const pathNumbersPerSegment = 3;

/** How many numbers a packed path among an operation's arguments holds. */
function packedNumbers(args: unknown): number {
  if (ArrayBuffer.isView(args)) return (args as Float32Array).length;
  if (!Array.isArray(args)) return 0;
  let numbers = 0;
  for (const arg of args) if (ArrayBuffer.isView(arg)) numbers += (arg as Float32Array).length;
  return numbers;
}

const glyphCosts = new WeakMap<object, number>();

/**
 * What drawing a glyph procedure once costs, in operations: each of its operations, and each
 * segment of the paths pdf.js packed several of them into.
 */
function glyphCost(procedure: GlyphProcedure): number {
  let cost = glyphCosts.get(procedure);
  if (cost === undefined) {
    let numbers = 0;
    for (const args of procedure.argsArray ?? []) {
      if (Array.isArray(args)) for (const arg of args) numbers += packedNumbers(arg);
    }
    cost = (procedure.fnArray?.length ?? 0) + Math.ceil(numbers / pathNumbersPerSegment);
    glyphCosts.set(procedure, cost);
  }
  return cost;
}

/** The one-based page a pdf.js task reads ("GetOperatorList: page 3" reads page 4). */
export function pageOfTask(task: TaskLike | null | undefined): number | null {
  const match = typeof task?.name === "string" ? /\bpage (\d+)$/.exec(task.name) : null;
  return match ? Number(match[1]) + 1 : null;
}

/**
 * The fixed cost of starting to read a stream of content: a form or glyph procedure drawn
 * over and over costs its setting up even when it holds nothing.
 */
export const streamReadCost = 512;

/**
 * The streams a stream decodes from, itself first, each with whether it is read as it stands
 * (the stream itself, or each of a list of them).
 */
function* sourcesOf(stream: unknown, read = true, depth = 0): Generator<[StreamLike, boolean]> {
  if (typeof stream !== "object" || stream === null || depth > 64) return;
  if (Array.isArray(stream)) {
    for (const part of stream) yield* sourcesOf(part, read, depth + 1);
    return;
  }
  const s = stream as StreamLike;
  yield [s, read];
  yield* sourcesOf(s.stream, false, depth + 1);
  if (Array.isArray(s.streams))
    for (const part of s.streams) yield* sourcesOf(part, false, depth + 1);
}

/**
 * The samples a sampled function's size claims for its outputs; none where pdf.js refuses the
 * size itself (not a list, or a count that is not a whole number).
 */
export function claimedSamples(size: unknown, outputs: unknown): number {
  if (!Array.isArray(size)) return 0;
  let count = Number(outputs);
  for (const extent of size) count *= Number(extent);
  return Number.isInteger(count) && count > 0 ? count : 0;
}

/** A reference to an object as pdf.js keeps it, as a key: "12R0". */
function refKey(value: unknown): string | undefined {
  const { num, gen } = (value ?? {}) as { num?: unknown; gen?: unknown };
  return typeof num === "number" && typeof gen === "number" ? `${num}R${gen}` : undefined;
}

/** The bytes that PDF's lexer passes over between tokens: white space (comments aside). */
const isBlank = (byte: number) =>
  byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09 || byte === 0x0c || byte === 0;

/** Whether anything but white space and comments starts within `bytes`. */
export function tokenWithin(bytes: Uint8Array): boolean {
  let comment = false;
  for (const byte of bytes) {
    if (comment) comment = byte !== 0x0a && byte !== 0x0d;
    else if (byte === 0x25) comment = true;
    else if (!isBlank(byte)) return true;
  }
  return false;
}

const isDecoding = (stream: StreamLike) => typeof stream.ensureBuffer === "function";
const isStream = (value: unknown): value is StreamLike =>
  typeof value === "object" &&
  value !== null &&
  typeof (value as StreamLike).getByte === "function";

export class WorkerBound {
  private bounds: PageCostBounds = pageCostBounds;
  private readonly shared: Shared = { live: 0, sums: null };
  private readonly budgets = new WeakMap<object, PageBudget>();
  private readonly documents = new WeakMap<object, DocumentState>();
  /** The stream whose bytes pdf.js's Brotli decoder is giving, while it does. */
  private brotli: StreamLike | null = null;
  /** The page whose shading is being parsed, while it is. */
  private inside: PageBudget | null = null;
  /** The pages (pdf.js's) told of that no task's budget held. */
  private readonly pagesTold = new WeakSet<object>();

  constructor(private readonly post: (message: unknown) => void) {}

  /** Takes the bounds a page's message sets; later pages are read within them. */
  hear(data: unknown): void {
    const bounds = pageBoundsOf(data);
    if (bounds === undefined) return;
    this.bounds = bounds ?? pageCostBounds;
    this.shared.sums = bounds?.document ? new DocumentSums(bounds.document) : null;
  }

  /** The budget of a task's page, made when its first stream is read. */
  budgetOf(task: object): PageBudget {
    let budget = this.budgets.get(task);
    if (!budget) {
      budget = new PageBudget(pageOfTask(task), this.bounds, this.shared, (report) =>
        this.post({ [pageCostKey]: report }),
      );
      this.budgets.set(task, budget);
    }
    return budget;
  }

  /** A page's task ended. */
  finish(task: object): void {
    this.budgets.get(task)?.finish();
  }

  /**
   * The evaluator starts reading `stream` (a page's content, a form, a glyph procedure, an
   * appearance, a shading's data) for `task`: the stream and those it decodes from are charged
   * to the task's page from now on.
   */
  enter(stream: unknown, task: object | null | undefined): void {
    if (!task) return;
    const budget = this.budgetOf(task);
    let plain = 0;
    for (const [source, read] of sourcesOf(stream)) {
      // Content read as it stands costs reading, each time it is read anew; a decoding stream
      // is charged as it unpacks instead, and a stream the page already unpacked is paid for.
      if (read && !isDecoding(source) && source.pelloryBudget !== budget) {
        plain += source.length ?? 0;
      }
      source.pelloryBudget = budget;
    }
    budget.chargeBytes(streamReadCost + plain);
  }

  /** The stream that pdf.js reads in place of one it inflated whole carries its budget. */
  carry<T>(from: unknown, to: T): T {
    const budget = (from as Charged | null)?.pelloryBudget;
    if (budget && typeof to === "object" && to !== null) (to as Charged).pelloryBudget = budget;
    return to;
  }

  /**
   * Runs `parse` (pdf.js parsing a shading, its data and its functions at once) as part of the
   * task's page: a shading stream's data is charged to it, and so is what the parse makes.
   */
  within<T>(task: object | null | undefined, shading: unknown, parse: () => T): T {
    const budget = task ? this.budgetOf(task) : null;
    if (budget && isStream(shading)) this.enter(shading, task);
    const outer = this.inside;
    this.inside = budget;
    try {
      return parse();
    } finally {
      this.inside = outer;
    }
  }

  /** The document a stream belongs to, by the index of objects its dictionary was read with. */
  private documentOf(owner: unknown): DocumentState | null {
    let xref: unknown;
    for (const [source] of sourcesOf(owner)) {
      xref = source.dict?.xref;
      if (xref) break;
    }
    return typeof xref === "object" && xref !== null ? this.stateOf(xref) : null;
  }

  private stateOf(xref: object): DocumentState {
    let state = this.documents.get(xref);
    if (!state) {
      state = new DocumentState();
      this.documents.set(xref, state);
    }
    return state;
  }

  /**
   * Ends the reading of something outside any page: the document, when known, is told of once
   * and reads nothing more outside its pages.
   */
  private failDocument(state: DocumentState | null, kind: CostKind, bound: number): never {
    const report: PageCostReport = { page: null, kind, bound };
    if (state) {
      if (!state.spent) {
        state.spent = report;
        this.post({ [pageCostKey]: report });
      }
      throw new PageCostError(state.spent);
    }
    this.post({ [pageCostKey]: report });
    throw new PageCostError(report);
  }

  /** A stream is about to unpack `bytes` more: its page pays, or it is bounded alone. */
  grow(stream: unknown, bytes: number): void {
    const s = stream as StreamLike;
    if (s.pelloryBudget) {
      s.pelloryBudget.chargeBytes(bytes);
      return;
    }
    const objects = s.pelloryObjects;
    const document = objects ?? this.documentOf(s);
    if (document?.spent) throw new PageCostError(document.spent);
    if (objects) {
      objects.objectStreamBytes += bytes;
      if (objects.objectStreamBytes > maxObjectStreamBytes) {
        this.failDocument(objects, "objectStreams", maxObjectStreamBytes);
      }
    }
    s.pelloryLoose = (s.pelloryLoose ?? 0) + bytes;
    if (s.pelloryLoose > maxLooseStreamBytes) {
      this.failDocument(document, "stream", maxLooseStreamBytes);
    }
  }

  /** Runs pdf.js's Brotli decoder for `stream`, whose output `brotliGave` charges. */
  brotliFor<T>(stream: unknown, decode: () => T): T {
    const outer = this.brotli;
    this.brotli = stream as StreamLike;
    try {
      return decode();
    } finally {
      this.brotli = outer;
    }
  }

  /** The Brotli decoder gave a slice of `bytes`. */
  brotliGave(bytes: number): void {
    if (this.brotli) this.grow(this.brotli, bytes);
  }

  /** The evaluator read one more operation from the stream. */
  operation(stream: unknown): void {
    (stream as Charged).pelloryBudget?.chargeOperations(1);
  }

  /** The lexer is about to read one more value from the stream. */
  value(stream: unknown): void {
    (stream as Charged).pelloryBudget?.chargeValues(1);
  }

  /** The lexer's string or name (of content, or of a calculator function) has reached `chars`. */
  token(lexer: unknown, chars: number): void {
    if (chars <= maxTokenChars) return;
    const stream = (lexer as { stream?: StreamLike }).stream;
    const budget = stream?.pelloryBudget ?? this.inside;
    if (budget) budget.pass("token", maxTokenChars);
    this.failDocument(this.documentOf(stream), "token", maxTokenChars);
  }

  /** A calculator function's parser read one more token (`parser` counts its own). */
  functionToken(parser: { pelloryTokens?: number; lexer?: unknown }): void {
    parser.pelloryTokens = (parser.pelloryTokens ?? 0) + 1;
    if (this.inside) {
      this.inside.chargeOperations(1);
    } else if (parser.pelloryTokens > maxFunctionOperators) {
      const stream = (parser.lexer as { stream?: unknown } | undefined)?.stream;
      this.failDocument(this.documentOf(stream), "operations", maxFunctionOperators);
    }
  }

  /** Text is shown in a Type 3 font: each glyph's procedure is drawn again, and costs its page. */
  glyphs(task: object | null | undefined, font: FontLike, glyphs: readonly GlyphLike[]): void {
    if (!task || !font.isType3Font || !font.charProcOperatorList) return;
    const lists = font.charProcOperatorList;
    let operations = 0;
    for (const glyph of glyphs) {
      const id = glyph?.operatorListId;
      const procedure = id === undefined ? undefined : lists[id];
      if (procedure) operations += glyphCost(procedure);
    }
    if (operations > 0) this.budgetOf(task).chargeOperations(operations);
  }

  /** A mesh shading being parsed makes `count` more points. */
  vertices(count: number): void {
    this.inside?.chargeVertices(count);
  }

  /**
   * The evaluator places a picture of `width` × `height` by its dictionary on the task's page:
   * its pixels count among the page's, and its decoding is the page's.
   */
  picture(image: unknown, width: number, height: number, task: object | null | undefined): void {
    if (!task || typeof image !== "object" || image === null) return;
    const budget = this.budgetOf(task);
    const picture = image as Charged;
    picture.pelloryPicture = budget;
    picture.pelloryPixels = width * height;
    budget.chargePixels(width * height);
  }

  /**
   * Waits before a picture is decoded until the page's reading pauses: the page's other
   * pictures are counted first, so that a page whose pictures together pass its bound decodes
   * none of them.
   */
  pictureTurn(): Promise<void> {
    return new Promise((turn) => setTimeout(turn, 0));
  }

  /**
   * pdf.js is about to decode a picture, or to send it `decoded`: not for a page that passed a
   * bound meanwhile, which is not drawn (pdf.js sends no picture in its place).
   */
  pictureWanted(image: unknown, decoded?: { bitmap?: { close?: () => void } | null }): void {
    const spent = (image as Charged | null)?.pelloryPicture?.spent;
    if (!spent) return;
    // A picture decoded into a bitmap holds memory outside the script until it is closed.
    decoded?.bitmap?.close?.();
    throw new PageCostError(spent);
  }

  /** A picture's soft mask and mask are of its page too. */
  pictureParts(image: unknown, ...parts: unknown[]): void {
    const budget = (image as Charged | null)?.pelloryPicture;
    if (!budget) return;
    for (const part of parts) {
      for (const [source] of sourcesOf(part)) source.pelloryPicture = budget;
    }
  }

  /**
   * A picture's decoder read the size its data claims, before sizing anything by it: more
   * than a picture may have ends its page; more than its dictionary said counts the difference.
   */
  declared(stream: unknown, size: PictureSize | undefined): void {
    if (!size || typeof stream !== "object" || stream === null) return;
    const picture = stream as StreamLike;
    const pixels = size.width * size.height;
    const budget = picture.pelloryPicture;
    if (pixels > maxImagePixels) {
      if (budget) budget.pass("picture", maxImagePixels);
      this.failDocument(this.documentOf(picture), "picture", maxImagePixels);
    }
    if (budget && pixels > (picture.pelloryPixels ?? 0)) {
      budget.chargePixels(pixels - (picture.pelloryPixels ?? 0));
      picture.pelloryPixels = pixels;
    }
  }

  /** A JPEG picture is about to be decoded from `bytes`, by pdf.js or by the platform. */
  jpeg(stream: unknown, bytes: Uint8Array): void {
    this.declared(stream, jpegSize(bytes));
  }

  /** A JBIG2 picture is about to be decoded from `bytes` and its shared segments. */
  jbig2(stream: unknown, bytes: Uint8Array, globals?: Uint8Array | null): void {
    this.declared(stream, jbig2Size(globals, bytes));
  }

  /** A CCITT picture is about to be decoded by its parameters' size. */
  ccitt(stream: unknown, params: { Columns?: unknown; Rows?: unknown }): void {
    const width = Number(params.Columns) || 0;
    this.declared(stream, { width, height: Math.max(Number(params.Rows) || 0, 1) });
  }

  /** pdf.js read a JPX picture's size from its data, onto the stream. */
  jpx(stream: unknown): void {
    const { width, height } = (stream ?? {}) as StreamLike;
    if (typeof width === "number" && typeof height === "number") {
      this.declared(stream, { width, height });
    }
  }

  /**
   * pdf.js makes a map of character codes (a font's map to Unicode, or its own encoding) from a
   * stream of a document: the codes it maps are the document's.
   */
  cmap<T>(cmap: T, stream: unknown): T {
    if (typeof cmap === "object" && cmap !== null) {
      (cmap as Charged).pelloryCodes = this.documentOf(stream) ?? new DocumentState();
    }
    return cmap;
  }

  /** A map made from a document is about to map `count` more codes (pdf.js's own maps are free). */
  codes(cmap: unknown, count: number): void {
    const state = (cmap as Charged | null)?.pelloryCodes;
    if (!state) return;
    if (state.spent) throw new PageCostError(state.spent);
    state.mappedCodes += count > 0 ? count : 0;
    if (state.mappedCodes > maxMappedCodes) {
      this.failDocument(state, "mappedCodes", maxMappedCodes);
    }
  }

  /**
   * A sampled function is about to keep the samples its `size` claims for its `outputs`: a
   * shading's are its page's, any other the document's, each function of it counted once.
   */
  samples(fn: unknown, size: unknown, outputs: unknown): void {
    const count = claimedSamples(size, outputs);
    if (count === 0) return;
    if (this.inside) {
      this.inside.chargeSamples(count);
      return;
    }
    const state = this.documentOf(fn);
    if (!state) {
      if (count > maxFunctionSamples) this.failDocument(null, "samples", maxFunctionSamples);
      return;
    }
    if (state.spent) throw new PageCostError(state.spent);
    const id = (fn as StreamLike | null)?.dict?.objId;
    if (typeof id === "string") {
      if (state.functions.has(id)) return;
      state.functions.add(id);
    }
    state.functionSamples += count;
    if (state.functionSamples > maxFunctionSamples) {
      this.failDocument(state, "samples", maxFunctionSamples);
    }
  }

  /**
   * The annotations page `page` (pdf.js's, counted from 0) lists, each once however often it is
   * listed; a page that lists more than a page may is told of once, and ends.
   */
  annotations(page: { pageIndex?: unknown }, listed: readonly unknown[]): unknown[] {
    const seen = new Set<string>();
    const once: unknown[] = [];
    for (const entry of listed) {
      const key = refKey(entry);
      if (key !== undefined) {
        if (seen.has(key)) continue;
        seen.add(key);
      }
      if (once.length === maxPageAnnotations) {
        this.failPage(page, "annotations", maxPageAnnotations);
      }
      once.push(entry);
    }
    return once;
  }

  /** Ends the reading of a page that no task's budget holds, telling of it once. */
  private failPage(page: { pageIndex?: unknown }, kind: CostKind, bound: number): never {
    const index = page.pageIndex;
    const report: PageCostReport = {
      page: typeof index === "number" ? index + 1 : null,
      kind,
      bound,
    };
    if (!this.pagesTold.has(page)) {
      this.pagesTold.add(page);
      this.post({ [pageCostKey]: report });
    }
    throw new PageCostError(report);
  }

  /** pdf.js reads a stream of the document's objects: its unpacking is the document's. */
  objectStream<T>(xref: unknown, stream: T): T {
    if (typeof xref !== "object" || xref === null) return stream;
    const state = this.stateOf(xref);
    if (state.spent) throw new PageCostError(state.spent);
    for (const [source] of sourcesOf(stream)) source.pelloryObjects = state;
    return stream;
  }

  /**
   * pdf.js looks for where a file of `length` bytes says its index of objects starts, `searched`
   * bytes back from its end: whether it may look further. In a file too large to rebuild its
   * index, only its end is looked at; not found there, the index is broken.
   */
  seekingIndex(length: number, searched: number): boolean {
    return length <= maxRebuildBytes || searched <= maxIndexSearchBytes;
  }

  /**
   * pdf.js is about to read a section of the index at the stream's place: in a file too large to
   * rebuild its index, the section must start near where it is said to, or it is not read
   * (pdf.js would otherwise read the rest of the file for its first token).
   */
  indexAt(stream: { length: number; peekBytes(length: number): Uint8Array }): void {
    if (stream.length <= maxRebuildBytes || tokenWithin(stream.peekBytes(maxIndexSearchBytes))) {
      return;
    }
    throw new Error(`No index of objects starts within ${maxIndexSearchBytes} bytes of its place`);
  }

  /** pdf.js is about to rebuild a broken index of objects by reading a file of `length` bytes. */
  rebuild(xref: unknown, length: number): void {
    if (length <= maxRebuildBytes) return;
    const state = typeof xref === "object" && xref !== null ? this.stateOf(xref) : null;
    this.failDocument(state, "rebuildBytes", maxRebuildBytes);
  }

  /**
   * The text of a document's XML metadata from its stream, or none when it is longer than is
   * read: a stream is unpacked only so far as one byte past the bound.
   */
  metadataText(stream: { getString(length?: number): string }): string {
    const text = stream.getString(maxMetadataBytes + 1);
    return text.length > maxMetadataBytes ? "" : text;
  }

  /** The rebuild found one more object. */
  rebuilt(xref: unknown): void {
    if (typeof xref !== "object" || xref === null) return;
    const state = this.stateOf(xref);
    if (++state.rebuiltObjects > maxRebuiltObjects) {
      this.failDocument(state, "rebuildObjects", maxRebuiltObjects);
    }
  }
}

/** What of the worker's global scope the bound uses. */
export interface BoundScope {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
}

/** The worker's scope; none where pdf.js is run in the page itself. */
const scope: BoundScope | undefined =
  typeof document === "undefined" &&
  typeof (globalThis as { postMessage?: unknown }).postMessage === "function"
    ? (globalThis as unknown as BoundScope)
    : undefined;

/** The ports the bound tells and hears: the worker's scope, or those `serveBoundOn` adds. */
const ports = new Set<BoundScope>();

/** The worker's bound, which the patched pdf.js calls. */
export const pdfBound = new WorkerBound((message) => {
  for (const port of ports) port.postMessage(message);
});

/**
 * Serves the bound on a port: the worker's scope, or, where pdf.js runs its worker in the
 * page's own thread (in Node), each port it talks to a page through.
 */
export function serveBoundOn(port: BoundScope): void {
  if (ports.has(port)) return;
  ports.add(port);
  port.addEventListener("message", (event) => pdfBound.hear(event.data));
}

if (scope) serveBoundOn(scope);
