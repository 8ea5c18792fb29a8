import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MeasureWatch,
  PageTexts,
  pdfBounds,
  pdfLimitText,
  pdfPageItemsText,
  pdfPageTimeText,
  pdfStallText,
  pdfTextCharsText,
  type PageTextSource,
  type PdfBounds,
  type TextPiece,
} from "./pdfReading";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/**
 * Pages whose text comes as `chunksOf(n)`, each chunk `delayMs(n)` after the last; every page
 * asked for is logged.
 */
function source(
  chunksOf: (n: number) => TextPiece[][],
  { delayMs = (_: number): number => 0, log = [] as number[] } = {},
): PageTextSource {
  return async (n) => {
    log.push(n);
    const chunks = chunksOf(n);
    let next = 0;
    return new ReadableStream<{ items: readonly TextPiece[] }>({
      async pull(controller) {
        if (delayMs(n) > 0) await sleep(delayMs(n));
        if (next < chunks.length) controller.enqueue({ items: chunks[next++] });
        else controller.close();
      },
    }).getReader();
  };
}

/** The outcome of a promise once the fake clock has run `ms`. */
async function after<T>(ms: number, work: Promise<T>) {
  const outcome = work.then(
    (value) => ({ value }),
    (error: Error) => ({ error: error.message }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  return Promise.race([outcome, Promise.resolve({ pending: true })]);
}

/** Reads `pageCount` pages, raced against the watch as a measurement is. */
function measure(pageCount: number, pages: PageTextSource, bounds: PdfBounds = pdfBounds) {
  const watch = new MeasureWatch(bounds);
  const texts = new PageTexts(pageCount, watch, bounds);
  void texts.readWith(pages, 3);
  return Promise.race([texts.all, watch.failed]).finally(() => watch.stop());
}

describe("the watch over a measurement", () => {
  it.each([
    ["nothing progresses", undefined, pdfBounds.stallMs, pdfStallText(pdfBounds)],
    // A long document read on a busy machine: a page every 10 s for ten minutes.
    ["something progresses every 10 s", 10_000, pdfBounds.limitMs, pdfLimitText(pdfBounds)],
  ])("fails when %s, not before", async (_, everyMs, failsAtMs, message) => {
    const watch = new MeasureWatch(pdfBounds);
    const ticking = everyMs && setInterval(() => watch.progress(), everyMs);
    expect(await after(failsAtMs - 1, watch.failed)).toEqual({ pending: true });
    expect(await after(1, watch.failed)).toEqual({ error: message });
    clearInterval(ticking);
  });

  it("never fails once stopped", async () => {
    const watch = new MeasureWatch(pdfBounds);
    watch.stop();
    expect(await after(pdfBounds.limitMs * 2, watch.failed)).toEqual({ pending: true });
  });
});

describe("reading the pages' texts", () => {
  it("joins the pieces of each page and gives the pages in order, each read once", async () => {
    const log: number[] = [];
    const chunks = (n: number) => [
      [{ str: `p${n}`, hasEOL: true }, { str: "two" }],
      [{}, { str: "three", hasEOL: false }],
    ];
    // Pages read at once end out of order: the later ones come in sooner.
    const outcome = await after(1000, measure(9, source(chunks, { log, delayMs: (n) => 90 - n })));
    expect(outcome).toEqual({
      value: Array.from({ length: 9 }, (_, i) => `p${i + 1}\ntwo three `),
    });
    expect([...log].sort((a, b) => a - b)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it("reads a document to its end however slowly its text comes, while it keeps coming", async () => {
    // Forty pages of a piece every 12 s: eight minutes in all.
    const slow = source((n) => [[{ str: `p${n}` }]], { delayMs: () => 12_000 });
    const outcome = await after(10 * 60_000, measure(40, slow));
    expect(outcome).toMatchObject({ value: expect.arrayContaining(["p40 "]) as unknown });
  });

  // Pages that give a piece every second for as long as `seconds(n)` says: the stall bound
  // never sees them, only the worker's time on each.
  const trickling = (seconds: (n: number) => number) =>
    source((n) => Array.from({ length: seconds(n) }, () => [{ str: "a" }]), {
      delayMs: () => 1000,
    });
  const pageS = pdfBounds.pageMs / 1000;
  it.each([
    // A page read alone has the worker to itself.
    ["a page read alone past its time", 1, () => pageS + 5, pdfPageTimeText(1, pdfBounds)],
    [
      "page 2 of three, the others quick",
      3,
      (n: number) => (n === 2 ? 10 * pageS : 1),
      pdfPageTimeText(2, pdfBounds),
    ],
    // Two pages read together each have half the worker: each takes three quarters of its time.
    ["two pages read together for one and a half times the time", 2, () => 1.5 * pageS, undefined],
  ])("counts the worker's time on %s", async (_, pages, seconds, message) => {
    const outcome = await after(3 * pdfBounds.pageMs, measure(pages, trickling(seconds)));
    expect(outcome).toEqual(message ? { error: message } : { value: expect.any(Array) as unknown });
  });

  it("fails a page at its time, not before", async () => {
    const reading = measure(
      1,
      trickling(() => 10 * pageS),
    );
    expect(await after(pdfBounds.pageMs - 1000, reading)).toEqual({ pending: true });
    expect(await after(1000, reading)).toEqual({ error: pdfPageTimeText(1, pdfBounds) });
  });

  it("ends at a page whose text stops coming", async () => {
    const stuck: PageTextSource = (n) =>
      n === 3 ? new Promise(() => undefined) : source(() => [[{ str: "word" }]])(n);
    expect(await after(pdfBounds.stallMs, measure(5, stuck))).toEqual({
      error: pdfStallText(pdfBounds),
    });
  });

  const small: PdfBounds = { ...pdfBounds, itemsPerPage: 5, textChars: 30 };
  const piece = { str: "word" };
  it.each([
    [
      "a page of more pieces than a page may hold",
      (n: number) =>
        n === 3
          ? [
              [piece, piece, piece],
              [piece, piece, piece],
            ]
          : [[piece]],
      pdfPageItemsText(3, small),
    ],
    [
      "pages of more text than a document may hold",
      () => [[piece, piece, piece]],
      pdfTextCharsText(small),
    ],
  ])("fails %s, and the readers stop", async (_, chunks, message) => {
    const log: number[] = [];
    const outcome = await after(1000, measure(40, source(chunks, { log }), small));
    expect(outcome).toEqual({ error: message });
    expect(log.length).toBeLessThan(10);
  });

  it("fails with a page's own failure", async () => {
    const broken: PageTextSource = (n) =>
      n === 2 ? Promise.reject(new Error("Bad XRef entry")) : source(() => [[piece]])(n);
    expect(await after(1000, measure(4, broken))).toEqual({ error: "Bad XRef entry" });
  });

  it("gives no texts for a document of no pages", async () => {
    expect(
      await after(
        0,
        measure(
          0,
          source(() => []),
        ),
      ),
    ).toEqual({ value: [] });
  });
});
