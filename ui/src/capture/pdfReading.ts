// Reading a PDF's pages for their text within bounds of the work it takes rather than of the
// clock: a page may hold only so many pieces of text and the document only so many characters,
// and a measurement ends when nothing has come in for a stretch. A long document on a busy
// machine keeps making progress and finishes; a hostile one trips a bound within seconds.
// What a page's content may cost before its text comes back is bounded twice: by what its
// streams unpack to (which the renderer's worker checks, pageBound.ts) and, for content that
// costs otherwise, by the worker's time on the page, a bound far beyond any honest page's on
// a busy machine.
// Nothing here knows pdf.js: a page's text is a stream of chunks of pieces, so the bounds are
// tested with streams made in the test.
import { costText } from "../import/pdf/costTexts";
import { pageCostBounds, type PageCostReport } from "../import/pdf/pageBound";

/** What bounds one measurement. */
export interface PdfBounds {
  /** Longest stretch with nothing coming in: no text, no page, no step of the measuring. */
  stallMs: number;
  /** Longest a whole measurement may take, however much it progresses. */
  limitMs: number;
  /** Most pieces of text one page may hold. */
  itemsPerPage: number;
  /** Most characters of text the document may hold. */
  textChars: number;
  /**
   * Most bytes of content the streams of one page may unpack to, in whatever way they are
   * packed, a form counted each time it is drawn.
   */
  inflatedBytes: number;
  /**
   * Most of the worker's time one page may take: its share of the time while it is read, the
   * pages read beside it sharing the worker in turns.
   */
  pageMs: number;
}

export const pdfBounds: PdfBounds = {
  // A page's text comes in chunks of about a hundred pieces, and a page takes milliseconds to
  // read; a step that gives nothing for this long is a parser kept busy, even on a busy machine.
  stallMs: 15_000,
  // Far beyond the thousand pages read for words on a slow machine under load (about a minute):
  // only a document that keeps trickling in progress meets it.
  limitMs: 10 * 60_000,
  // A dense page of a table set letter by letter holds some twenty thousand pieces.
  itemsPerPage: 100_000,
  // A thousand pages of the densest print hold about ten million characters.
  textChars: 20_000_000,
  // A page whose content unpacks further than a page may (pageBound.ts) is one made to keep
  // the parser busy: a few hundred kilobytes unpack to tens of millions of operators, which
  // take minutes and gigabytes to read while giving a trickle of text that keeps the stall
  // bound quiet.
  inflatedBytes: pageCostBounds.bytes,
  // The worker reads a page of twenty thousand pieces in a quarter of a second and a map's page
  // of twenty megabytes of drawing in about four, on a machine busy six times over. A page that
  // takes longer than this is one whose content costs without inflating (streams each within
  // the bound, forms drawn over and over, other filters).
  pageMs: 30_000,
};

export const pdfStallText = (bounds: PdfBounds) =>
  `Measuring the PDF made no progress for ${bounds.stallMs / 1000} seconds`;
export const pdfLimitText = (bounds: PdfBounds) =>
  `Measuring the PDF took longer than ${bounds.limitMs / 60_000} minutes`;
export const pdfPageItemsText = (page: number, bounds: PdfBounds) =>
  `Page ${page} of the PDF holds more than the ${bounds.itemsPerPage.toLocaleString("en-US")} pieces of text a page can be measured with`;
export const pdfTextCharsText = (bounds: PdfBounds) =>
  `The PDF holds more than the ${bounds.textChars.toLocaleString("en-US")} characters of text a document can be measured with`;
/** Why a measurement ended at a page, or a document, that cost the worker more than its bounds. */
export const pdfPageCostText = (report: PageCostReport) => costText(report, "measured", "The PDF");
export const pdfInflatedText = (bounds: PdfBounds) =>
  pdfPageCostText({ page: 1, kind: "bytes", bound: bounds.inflatedBytes });
export const pdfPageTimeText = (page: number, bounds: PdfBounds) =>
  `Page ${page} of the PDF takes longer than the ${bounds.pageMs / 1000} seconds a page can be measured in`;

/**
 * Watches one measurement: `failed` rejects once nothing has progressed for the stall bound,
 * or once the whole limit has passed. Progress only moves a time stamp: the one timer checks
 * it when it fires and waits again for the rest. Times are the page's monotonic clock, so
 * that setting the system's clock neither trips a bound nor stretches it.
 */
export class MeasureWatch {
  readonly failed: Promise<never>;
  private last = performance.now();
  private readonly startedAt = this.last;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private fail: (error: Error) => void = () => undefined;
  private stopped = false;

  constructor(private readonly bounds: PdfBounds) {
    this.failed = new Promise<never>((_, reject) => (this.fail = reject));
    // Nobody need wait on `failed` for a watch that never fires.
    this.failed.catch(() => undefined);
    this.arm();
  }

  progress(): void {
    this.last = performance.now();
  }

  /** Ends the measurement with `message`, as a bound seen elsewhere tripped. */
  trip(message: string): void {
    this.end(message);
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
  }

  private arm(): void {
    const now = performance.now();
    const stallLeft = this.last + this.bounds.stallMs - now;
    const limitLeft = this.startedAt + this.bounds.limitMs - now;
    if (limitLeft <= 0) return this.end(pdfLimitText(this.bounds));
    if (stallLeft <= 0) return this.end(pdfStallText(this.bounds));
    this.timer = setTimeout(() => this.arm(), Math.min(stallLeft, limitLeft));
  }

  private end(message: string): void {
    if (this.stopped) return;
    this.stopped = true;
    this.fail(new Error(message));
  }
}

/**
 * The worker's time on each page being read, kept by the page's own timer, which a worker busy
 * with a page cannot hold up. The worker takes the pages asked of it in turns, so a stretch
 * during which k pages are being read is charged a k-th to each. `over` hears of the first
 * page whose share passes `limitMs`; the shares are equal charges from each page's start, so
 * that is the page read longest.
 */
export class PageClocks {
  private readonly shares = new Map<number, number>();
  private since = performance.now();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;

  constructor(
    private readonly limitMs: number,
    private readonly over: (page: number) => void,
  ) {}

  start(page: number): void {
    this.charge();
    this.shares.set(page, 0);
    this.arm();
  }

  end(page: number): void {
    this.charge();
    this.shares.delete(page);
    this.arm();
  }

  stop(): void {
    this.stopped = true;
    this.shares.clear();
    clearTimeout(this.timer);
  }

  private charge(): void {
    const now = performance.now();
    const each = (now - this.since) / (this.shares.size || 1);
    for (const [page, share] of this.shares) this.shares.set(page, share + each);
    this.since = now;
  }

  /** Waits for the moment the longest-read page would pass the limit, were nothing to change. */
  private arm(): void {
    clearTimeout(this.timer);
    if (this.stopped) return;
    let longest: [number, number] | undefined;
    for (const entry of this.shares) if (!longest || entry[1] > longest[1]) longest = entry;
    if (!longest) return;
    const [page, share] = longest;
    if (share >= this.limitMs) {
      this.stop();
      this.over(page);
      return;
    }
    this.timer = setTimeout(
      () => {
        this.charge();
        this.arm();
      },
      (this.limitMs - share) * this.shares.size,
    );
  }
}

/** A text piece as pdf.js streams it; marked-content pieces have no `str`. */
export interface TextPiece {
  str?: string;
  hasEOL?: boolean;
}

/** The reader of one page's text: chunks of pieces until done. */
export type PageTextReader = ReadableStreamDefaultReader<{ items: readonly TextPiece[] }>;

/** Opens the reader of a page's text (one-based page numbers). */
export type PageTextSource = (pageNumber: number) => Promise<PageTextReader>;

/**
 * The texts of a document's pages, read a few at a time from a queue. `all` settles with every
 * page's text in page order, or with the first failure.
 */
export class PageTexts {
  readonly all: Promise<string[]>;
  private readonly texts: string[];
  private next = 1;
  private left: number;
  private chars = 0;
  private ended = false;
  private readonly clocks: PageClocks;
  private finish: (texts: string[]) => void = () => undefined;
  private fail: (error: unknown) => void = () => undefined;

  constructor(
    readonly pageCount: number,
    private readonly watch: MeasureWatch,
    private readonly bounds: PdfBounds,
  ) {
    this.texts = new Array<string>(pageCount);
    this.left = pageCount;
    this.all = new Promise<string[]>((resolve, reject) => {
      this.finish = resolve;
      this.fail = reject;
    });
    this.all.catch(() => undefined);
    this.clocks = new PageClocks(bounds.pageMs, (page) =>
      this.end(new Error(pdfPageTimeText(page, bounds))),
    );
    if (pageCount === 0) this.end();
  }

  /**
   * Reads pages from the queue with `source` until none is left, `inFlight` at a time so that
   * the worker behind it always has the next page to read. A failure ends the reading.
   */
  async readWith(source: PageTextSource, inFlight: number): Promise<void> {
    const loop = async () => {
      while (!this.ended && this.next <= this.pageCount) {
        const n = this.next++;
        const text = await this.readPage(source, n);
        if (this.ended) return;
        this.texts[n - 1] = text;
        this.watch.progress();
        if (--this.left === 0) this.end();
      }
    };
    try {
      await Promise.all(Array.from({ length: inFlight }, loop));
    } catch (error) {
      this.end(error);
    }
  }

  private async readPage(source: PageTextSource, n: number): Promise<string> {
    this.clocks.start(n);
    try {
      return await this.readPageText(source, n);
    } finally {
      this.clocks.end(n);
    }
  }

  private async readPageText(source: PageTextSource, n: number): Promise<string> {
    const reader = await source(n);
    this.watch.progress();
    let text = "";
    let items = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (this.ended) {
        reader.cancel().catch(() => undefined);
        return text;
      }
      this.watch.progress();
      items += value.items.length;
      if (items > this.bounds.itemsPerPage) {
        reader.cancel().catch(() => undefined);
        throw new Error(pdfPageItemsText(n, this.bounds));
      }
      for (const item of value.items) {
        if (typeof item.str !== "string") continue;
        text += item.str + (item.hasEOL ? "\n" : " ");
      }
      if (this.chars + text.length > this.bounds.textChars) {
        reader.cancel().catch(() => undefined);
        throw new Error(pdfTextCharsText(this.bounds));
      }
    }
    this.chars += text.length;
    return text;
  }

  private end(error?: unknown): void {
    if (this.ended) return;
    this.ended = true;
    this.clocks.stop();
    if (error === undefined) this.finish(this.texts);
    else this.fail(error);
  }
}
