import { describe, expect, it } from "vitest";
import {
  maxLooseStreamBytes,
  maxTokenChars,
  pageBoundsKey,
  pageCostKey,
  type PageCostBounds,
} from "./pageBound";
import { PageCostError, pageOfTask, streamReadCost, WorkerBound } from "./workerBound";

const small: PageCostBounds = { bytes: 10_000, operations: 100, values: 300 };

/** A bound with small bounds whose reports are kept. */
function boundWithin(bounds: PageCostBounds = small) {
  const reports: unknown[] = [];
  const bound = new WorkerBound((message) => reports.push(message));
  bound.hear({ [pageBoundsKey]: bounds });
  return { bound, reports };
}

// Stand-ins for pdf.js's streams: a decoding one (it has ensureBuffer) reads from `stream`, a
// sequence from `streams`, and one read as it stands has a length.
const plain = (length: number) => ({ length });
const decoding = (source: object) => ({ ensureBuffer() {}, stream: source });
const task = (page: number) => ({ name: `GetOperatorList: page ${page - 1}` });

describe("what a page may cost its worker", () => {
  it("charges a page what every stream of a chain unpacks, and ends it past its bound", () => {
    const { bound, reports } = boundWithin();
    const raw = plain(100);
    const inner = decoding(raw);
    const outer = decoding(inner);
    bound.enter(outer, task(3));
    bound.grow(inner, 4000);
    bound.grow(outer, 4000);
    expect(() => bound.grow(outer, 4000)).toThrow(PageCostError);
    expect(reports).toEqual([{ [pageCostKey]: { page: 3, kind: "bytes", bound: 10_000 } }]);
    // Spent: whatever road pdf.js goes on next ends at once, and is told once.
    expect(() => bound.grow(raw, 1)).toThrow(PageCostError);
    expect(() => bound.operation(outer)).toThrow(PageCostError);
    expect(reports).toHaveLength(1);
  });

  it("bounds each page apart, even pages that share a stream's bytes", () => {
    const { bound, reports } = boundWithin();
    const file = plain(0);
    const pages = [1, 2, 3, 4].map((n) => ({ stream: decoding(file), task: task(n) }));
    for (const { stream, task } of pages) bound.enter(stream, task);
    for (const { stream } of pages) bound.grow(stream, 9000);
    expect(reports).toEqual([]);
    expect(() => bound.grow(pages[2].stream, 1000)).toThrow(PageCostError);
    expect(reports).toEqual([{ [pageCostKey]: { page: 3, kind: "bytes", bound: 10_000 } }]);
  });

  it("charges content read as it stands each time it is read, but a page's own unpacking once", () => {
    const { bound } = boundWithin();
    const page = task(1);
    // A form drawn over and over is read anew each time.
    for (let i = 0; i < 4; i++) bound.enter(plain(1900), page);
    expect(() => bound.enter(plain(1900), page)).toThrow(PageCostError);

    const other = boundWithin().bound;
    const second = task(2);
    const content = decoding(plain(10));
    other.enter(content, second);
    other.grow(content, 9000 - streamReadCost);
    // pdf.js inflated it whole and reads the bytes in a stream of their own.
    const inflated = other.carry(content, plain(9000));
    other.enter(inflated, second);
    expect(() => other.grow(content, 1000)).toThrow(PageCostError);
  });

  it.each([
    ["operations", (b: WorkerBound, s: object) => b.operation(s), 100],
    ["values", (b: WorkerBound, s: object) => b.value(s), 300],
  ] as const)("ends a page past the %s it may hold", (kind, read, most) => {
    const { bound, reports } = boundWithin();
    const stream = decoding(plain(0));
    bound.enter(stream, task(5));
    for (let i = 0; i < most; i++) read(bound, stream);
    expect(() => read(bound, stream)).toThrow(PageCostError);
    expect(reports).toEqual([{ [pageCostKey]: { page: 5, kind, bound: most } }]);
  });

  it("ends a page at a string longer than a page may hold, and any string of a document", () => {
    const { bound, reports } = boundWithin();
    const stream = decoding(plain(0));
    bound.enter(stream, task(2));
    bound.token({ stream }, maxTokenChars);
    expect(() => bound.token({ stream }, maxTokenChars + 1)).toThrow(PageCostError);
    expect(reports).toEqual([{ [pageCostKey]: { page: 2, kind: "token", bound: maxTokenChars } }]);
    expect(() => bound.token({ stream: plain(0) }, maxTokenChars + 1)).toThrow(PageCostError);
    expect(reports).toHaveLength(1);
  });

  it("bounds a stream read outside any page alone, telling no page", () => {
    const { bound, reports } = boundWithin();
    const font = decoding(plain(0));
    bound.grow(font, maxLooseStreamBytes);
    expect(() => bound.grow(font, 1)).toThrow(PageCostError);
    bound.grow(decoding(plain(0)), maxLooseStreamBytes);
    expect(reports).toEqual([]);
  });

  it("counts a Brotli stream's output as the decoder gives it", () => {
    const { bound } = boundWithin();
    const stream = decoding(plain(0));
    bound.enter(stream, task(1));
    expect(() =>
      bound.brotliFor(stream, () => {
        for (let i = 0; i < 100; i++) bound.brotliGave(16_384);
      }),
    ).toThrow(PageCostError);
    // Outside a decoding, the decoder's output is nobody's.
    bound.brotliGave(1e9);
  });

  it("takes the bounds a page sets for the pages read after, and its own again after null", () => {
    const { bound } = boundWithin({ ...small, operations: 1 });
    const first = decoding(plain(0));
    bound.enter(first, task(1));
    bound.operation(first);
    expect(() => bound.operation(first)).toThrow(PageCostError);
    bound.hear({ [pageBoundsKey]: null });
    bound.hear({ sourceName: "main", action: "GetPage" });
    const second = decoding(plain(0));
    bound.enter(second, task(2));
    for (let i = 0; i < 1000; i++) bound.operation(second);
  });

  it.each([
    [{ name: "GetOperatorList: page 0" }, 1],
    [{ name: "GetTextContent: page 41" }, 42],
    [{ name: "GetAnnotations: page 2" }, 3],
    [{ name: "loadXfaResources" }, null],
    [undefined, null],
  ])("reads the page of task %j as %j", (given, page) => {
    expect(pageOfTask(given)).toBe(page);
  });
});
