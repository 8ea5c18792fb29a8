// Hostile PDFs read by the very pdf.js worker the application is built with (patched with the
// bound), run in Node: measuring each ends with its reason in Pellory's words, or measures it,
// and drawing each page (the reader's road) ends at its bound; honest documents still measure
// and draw. Each case prints the time it took and how far the process grew at its peak.
import { readFileSync, writeFileSync } from "node:fs";
import { OPS } from "pdfjs-dist/legacy/build/pdf.mjs";
import { beforeAll, describe, expect, it } from "vitest";
import {
  hostilePdfs,
  jpegPicturePdf,
  picturesPdf,
  type HostileEnd,
} from "../../../tests/fixtures/hostilePdfs";
import { bookPdf, bookWordsPerPage } from "../../../tests/fixtures/bookPdf";
import { pdfFailureText } from "../import/pdf/costTexts";
import {
  hearPageCosts,
  maxOutlineItems,
  pageCostBounds,
  shownPageBounds,
  type PageCostBounds,
  type PageCostReport,
} from "../import/pdf/pageBound";
import { usePatchedWorker } from "../import/pdf/testing/patchedWorker";

type Pdfjs = typeof import("../import/pdf/pdfjs");
let pdfjs: Pdfjs;
let measure: typeof import("./pdf");

// Patching and loading pdf.js's worker takes seconds, and more on a busy machine.
beforeAll(async () => {
  await usePatchedWorker();
  pdfjs = await import("../import/pdf/pdfjs");
  measure = await import("./pdf");
}, 120_000);

/** The process's peak resident size since the last call, in MB (and the peak starts anew). */
function peakSinceLastMb(): number {
  const status = readFileSync("/proc/self/status", "utf8");
  const peak = Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
  writeFileSync("/proc/self/clear_refs", "5");
  return peak;
}

/** Runs `work`, printing how long it took and how far the process grew above where it was. */
async function figures<T>(name: string, work: () => Promise<T>): Promise<T> {
  peakSinceLastMb();
  const before = process.memoryUsage().rss / 2 ** 20;
  const started = performance.now();
  try {
    return await work();
  } finally {
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    const grew = peakSinceLastMb() - before;
    console.log(`${name}: ${seconds} s, peak ${grew.toFixed(0)} MB above the start`);
  }
}

/** What measuring ends with, in the card's words. */
function measuredText(end: HostileEnd): string | undefined {
  switch (end.kind) {
    case "bound":
      return measure.pdfPageCostText({ page: 1, ...end.report });
    case "password":
      return pdfFailureText({ name: "PasswordException" }, "The PDF");
    case "damaged":
      return pdfFailureText({ name: "InvalidPDFException" }, "The PDF");
    case "read":
      return undefined;
  }
}

/**
 * Draws every page of the document as the reader does (its operator list, pictures decoded),
 * within `bounds`; answers the first report the worker told, or how opening failed.
 */
async function drawAll(
  bytes: Uint8Array,
  bounds?: PageCostBounds,
): Promise<PageCostReport | string | undefined> {
  const worker = pdfjs.newPdfWorker();
  await worker.promise;
  const told: PageCostReport[] = [];
  const release = hearPageCosts(worker.port, (report) => told.push(report), bounds);
  const task = pdfjs.openPdfBytes(bytes, worker);
  try {
    const doc = await task.promise;
    for (let n = 1; n <= Math.min(doc.numPages, 3) && told.length === 0; n++) {
      const page = await doc.getPage(n);
      const ops = await page.getOperatorList().catch(() => undefined);
      // Drawing waits for what the page depends on (its pictures, decoded after its reading).
      const needs = ops?.fnArray.flatMap((fn, i) =>
        fn === OPS.dependency ? ops.argsArray[i] : [],
      );
      await Promise.all(
        (needs ?? []).map((id: string) => {
          const objs = id.startsWith("g_") ? page.commonObjs : page.objs;
          return new Promise((resolved) => objs.get(id, resolved));
        }),
      );
    }
    return told[0];
  } catch (error) {
    return told[0] ?? (error as Error).name;
  } finally {
    release();
    await task.destroy();
    worker.destroy();
  }
}

describe("hostile PDFs in the patched worker", () => {
  // Measuring in Node draws no cover: what only drawing meets is drawn below.
  it.each(hostilePdfs.filter((pdf) => !pdf.whenDrawn).map((pdf) => [pdf.name, pdf] as const))(
    "measuring %s ends as it should",
    async (name, pdf) => {
      const bytes = pdf.make();
      const expected = measuredText(pdf.measured);
      const outcome = await figures(`measured ${name}`, () =>
        measure.resolvePdf(bytes).then(
          (resolution) => ({ resolution }),
          (error: Error) => ({ error: error.message }),
        ),
      );
      if (expected === undefined) expect(outcome).toHaveProperty("resolution");
      else expect(outcome).toEqual({ error: expected });
    },
    120_000,
  );

  // What ends a document's opening ends it for the reader just the same: measured above.
  it.each(hostilePdfs.filter((pdf) => pdf.whenDrawn).map((pdf) => [pdf.name, pdf] as const))(
    "drawing %s ends at its bound",
    async (name, pdf) => {
      const told = await figures(`drawn ${name}`, () => drawAll(pdf.make(), shownPageBounds));
      expect(pdf.shown.kind).toBe("bound");
      if (pdf.shown.kind === "bound") expect(told).toMatchObject(pdf.shown.report);
    },
    120_000,
  );
});

describe("pictures and honest documents in the patched worker", () => {
  const small = { ...pageCostBounds, picturePixels: 100_000 };

  it.each([
    ["two pictures within the page's sum", () => picturesPdf(2, 200, 200), undefined],
    ["three pictures past it", () => picturesPdf(3, 200, 200), "pictures"],
    ["a JPEG as large as its dictionary says", () => jpegPicturePdf(8, 8), undefined],
    [
      "JPEGs each within the sum by their dictionary but not by their data",
      () => jpegPicturePdf(8, 8, { width: 400, height: 400 }),
      "pictures",
    ],
  ])("%s", async (_, make, kind) => {
    const told = await drawAll(make(), small);
    expect(told === undefined ? undefined : (told as PageCostReport).kind).toBe(kind);
  });

  it("measures a thousand-page book, all its words and parts", async () => {
    const book = bookPdf(1000);
    const resolution = await figures("measured a 1000-page book", () => measure.resolvePdf(book));
    expect(resolution.basis).toEqual({ measure: "words", count: 1000 * bookWordsPerPage });
    expect(resolution.units).toHaveLength(100);
  }, 180_000);

  it("reads no more of a long outline than its bound", async () => {
    const long = hostilePdfs.find((pdf) => pdf.name.startsWith("an outline"))!.make();
    const worker = pdfjs.newPdfWorker();
    const task = pdfjs.openPdfBytes(long, worker);
    try {
      const outline = await (await task.promise).getOutline();
      expect(outline).toHaveLength(maxOutlineItems);
    } finally {
      await task.destroy();
      worker.destroy();
    }
  }, 60_000);

  it("copies the bytes it is given, or takes them over when asked", async () => {
    const worker = pdfjs.newPdfWorker();
    const kept = jpegPicturePdf(8, 8);
    const taken = jpegPicturePdf(8, 8);
    const tasks = [
      pdfjs.openPdfBytes(kept, worker),
      pdfjs.openPdfBytes(taken, worker, { takeOver: true }),
    ];
    try {
      for (const task of tasks) expect((await task.promise).numPages).toBe(1);
      expect(kept.length).toBeGreaterThan(0);
      expect(taken.length).toBe(0);
    } finally {
      for (const task of tasks) await task.destroy();
      worker.destroy();
    }
  });
});
