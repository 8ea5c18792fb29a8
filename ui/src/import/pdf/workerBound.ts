// The worker's side of what a page may cost (pageBound.ts). The worker's build of pdf.js is
// patched (workerPatches.ts) to call `pdfBound` where its decoding costs: a decoding stream
// growing its buffer or inflating with the platform's decoder, the lexer reading a value or
// building a string or a name, the evaluator reading an operation or starting to read a page's
// content, a form or a glyph procedure.
// A page's costs are charged to its task: the evaluator hands each stream it reads (and the
// streams it decodes from) the task's budget, so that what a page decodes is charged to it
// whenever the decoding happens, and a form drawn many times is charged each time, as pdf.js
// reads it anew each time. Streams read outside any page are bounded one by one.
// Past a bound the budget is spent: every later charge of the page throws at once, so that
// whatever road pdf.js was on, and whatever errors it chooses to ignore, it ends the page soon.
import {
  maxLooseStreamBytes,
  maxTokenChars,
  pageBoundsOf,
  pageCostBounds,
  pageCostKey,
  type PageCostBounds,
  type PageCostKind,
  type PageCostReport,
} from "./pageBound";

/** The error a charge past a bound throws inside pdf.js. */
export class PageCostError extends Error {
  constructor(readonly report: PageCostReport) {
    super(`A page passed its bound of ${report.bound} (${report.kind})`);
    this.name = "PageCostError";
  }
}

/** What one page has cost so far. */
export class PageBudget {
  bytes = 0;
  operations = 0;
  values = 0;
  spent: PageCostReport | null = null;

  constructor(
    readonly page: number | null,
    readonly bounds: PageCostBounds,
    private readonly report: (report: PageCostReport) => void,
  ) {}

  /** Throws once the budget is spent, reporting the first bound passed. */
  pass(kind: PageCostKind, bound: number): never {
    if (this.spent === null) {
      this.spent = { page: this.page, kind, bound };
      this.report(this.spent);
    }
    throw new PageCostError(this.spent);
  }

  chargeBytes(bytes: number): void {
    if (this.spent) throw new PageCostError(this.spent);
    this.bytes += bytes;
    if (this.bytes > this.bounds.bytes) this.pass("bytes", this.bounds.bytes);
  }
}

/** What pdf.js's streams carry for the bound. */
interface Charged {
  pelloryBudget?: PageBudget;
  /** What a stream read outside any page has unpacked to. */
  pelloryLoose?: number;
}
interface StreamLike extends Charged {
  ensureBuffer?: unknown;
  length?: number;
  stream?: unknown;
  streams?: unknown;
}
interface TaskLike {
  name?: unknown;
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

const isDecoding = (stream: StreamLike) => typeof stream.ensureBuffer === "function";

export class WorkerBound {
  private bounds: PageCostBounds = pageCostBounds;
  private readonly budgets = new WeakMap<object, PageBudget>();
  /** The stream whose bytes pdf.js's Brotli decoder is giving, while it does. */
  private brotli: StreamLike | null = null;

  constructor(private readonly post: (message: unknown) => void) {}

  /** Takes the bounds a page's message sets; later pages are read within them. */
  hear(data: unknown): void {
    const bounds = pageBoundsOf(data);
    if (bounds !== undefined) this.bounds = bounds ?? pageCostBounds;
  }

  /** The budget of a task's page, made when its first stream is read. */
  budgetOf(task: object): PageBudget {
    let budget = this.budgets.get(task);
    if (!budget) {
      budget = new PageBudget(pageOfTask(task), this.bounds, (report) =>
        this.post({ [pageCostKey]: report }),
      );
      this.budgets.set(task, budget);
    }
    return budget;
  }

  /**
   * The evaluator starts reading `stream` (a page's content, a form, a glyph procedure, an
   * appearance) for `task`: the stream and those it decodes from are charged to the task's
   * page from now on.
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

  /** A stream is about to unpack `bytes` more: its page pays, or it is bounded alone. */
  grow(stream: unknown, bytes: number): void {
    const s = stream as StreamLike;
    if (s.pelloryBudget) {
      s.pelloryBudget.chargeBytes(bytes);
      return;
    }
    s.pelloryLoose = (s.pelloryLoose ?? 0) + bytes;
    if (s.pelloryLoose > maxLooseStreamBytes) {
      throw new PageCostError({ page: null, kind: "bytes", bound: maxLooseStreamBytes });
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
    const budget = (stream as Charged).pelloryBudget;
    if (!budget) return;
    if (budget.spent) throw new PageCostError(budget.spent);
    if (++budget.operations > budget.bounds.operations) {
      budget.pass("operations", budget.bounds.operations);
    }
  }

  /** The lexer is about to read one more value from the stream. */
  value(stream: unknown): void {
    const budget = (stream as Charged).pelloryBudget;
    if (!budget) return;
    if (budget.spent) throw new PageCostError(budget.spent);
    if (++budget.values > budget.bounds.values) budget.pass("values", budget.bounds.values);
  }

  /** The lexer's string or name has reached `chars` characters. */
  token(lexer: unknown, chars: number): void {
    if (chars <= maxTokenChars) return;
    const stream = (lexer as { stream?: StreamLike }).stream;
    const budget = stream?.pelloryBudget;
    if (budget) budget.pass("token", maxTokenChars);
    throw new PageCostError({ page: null, kind: "token", bound: maxTokenChars });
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

/** The worker's bound, which the patched pdf.js calls. */
export const pdfBound = new WorkerBound((message) => scope?.postMessage(message));
scope?.addEventListener("message", (event) => pdfBound.hear(event.data));
