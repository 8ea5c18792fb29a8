// What the patched worker charges on roads other than a page's content, read through pdf.js as
// the application reads documents (the worker run in Node): maps of character codes, sampled
// functions, a page's annotations, XML metadata and the search for a broken index of a large
// file read by ranges. Each charge ends what passes its bound with its report, and leaves an
// honest document of the same shape read as before.
import { beforeAll, describe, expect, it } from "vitest";
import {
  annotationsPdf,
  brokenIndexPdf,
  elementsMetadata,
  fontEncodingPdf,
  fullWidthRange,
  metadataPdf,
  paddedPdf,
  sampledFunctionsPdf,
  spotColourPdf,
  toUnicodePdf,
  type BrokenIndex,
} from "../../../../tests/fixtures/hostilePdfs";
import {
  hearPageCosts,
  maxFunctionSamples,
  maxMappedCodes,
  maxMetadataBytes,
  maxRebuildBytes,
  type PageCostReport,
} from "./pageBound";
import { usePatchedWorker } from "./testing/patchedWorker";

type Pdfjs = typeof import("./pdfjs");
let pdfjs: Pdfjs;

// Patching and loading pdf.js's worker takes seconds, and more on a busy machine.
beforeAll(async () => {
  await usePatchedWorker();
  pdfjs = await import("./pdfjs");
}, 120_000);

type Document = Awaited<ReturnType<typeof pdfjs.openPdfBytes>["promise"]>;

/**
 * Opens the document (from its bytes, or as `open` opens it) in a worker of its own and runs
 * `work` on it; answers what the work gave, or the name of its error, and what the worker told.
 */
async function inWorker<T>(
  bytes: Uint8Array,
  work: (doc: Document) => Promise<T>,
  open = (worker: InstanceType<Pdfjs["PDFWorker"]>) => pdfjs.openPdfBytes(bytes, worker),
): Promise<{ outcome: T | string; told: PageCostReport[] }> {
  const worker = pdfjs.newPdfWorker();
  await worker.promise;
  const told: PageCostReport[] = [];
  const release = hearPageCosts(worker.port, (report) => told.push(report));
  const task = open(worker);
  try {
    return { outcome: await work(await task.promise), told };
  } catch (error) {
    return { outcome: (error as Error).message, told };
  } finally {
    release();
    await task.destroy();
    worker.destroy();
  }
}

const firstPageText = async (doc: Document) =>
  (await (await doc.getPage(1)).getTextContent()).items
    .map((item) => ("str" in item ? item.str : ""))
    .join("");

const firstPageDrawn = async (doc: Document) =>
  (await (await doc.getPage(1)).getOperatorList()).fnArray.length > 0;

describe("maps of character codes", () => {
  it.each([
    ["a map to Unicode of one code", toUnicodePdf(["<57> <57> <0058>"]), "Xords", []],
    [
      "a map to Unicode of a full-width range, refused and read without",
      toUnicodePdf([fullWidthRange.bfrange, "<57> <57> <0058>"]),
      "Words",
      [{ page: null, kind: "mappedCodes", bound: maxMappedCodes }],
    ],
    ["an encoding of every two-byte code", fontEncodingPdf(["<0000> <FFFF> 0"]), undefined, []],
    [
      "an encoding of four full-width ranges",
      fontEncodingPdf(Array<string>(4).fill(fullWidthRange.cidrange)),
      undefined,
      [{ page: null, kind: "mappedCodes", bound: maxMappedCodes }],
    ],
  ])("%s", async (_, bytes, text, reports) => {
    const { outcome, told } = await inWorker(bytes, firstPageText);
    if (text !== undefined) expect(outcome).toBe(text);
    expect(told).toEqual(reports);
  });
});

describe("sampled functions", () => {
  const page = (kind: "samples") => ({ page: 1, kind, bound: maxFunctionSamples });
  it.each([
    ["shadings of honest gradients", sampledFunctionsPdf(2, 256), []],
    ["shadings claiming millions of samples", sampledFunctionsPdf(8, 9_000_000), [page("samples")]],
    ["a spot colour of an honest tint", spotColourPdf(256), []],
    [
      "a spot colour whose tint claims millions",
      spotColourPdf(9_000_000),
      [{ page: null, kind: "samples", bound: maxFunctionSamples }],
    ],
  ])("%s", async (_, bytes, reports) => {
    const { told } = await inWorker(bytes, firstPageDrawn);
    expect(told).toEqual(reports);
  });
});

describe("a page's annotations", () => {
  it.each([
    ["one link listed 8000 times", annotationsPdf(8000), 1],
    ["three links of their own", annotationsPdf(3, true), 3],
  ])("are read once each: %s", async (_, bytes, count) => {
    const { outcome, told } = await inWorker(
      bytes,
      async (doc) => (await (await doc.getPage(1)).getAnnotations()).length,
    );
    expect(outcome).toBe(count);
    expect(told).toEqual([]);
  });
});

describe("XML metadata", () => {
  it.each([
    ["as long as its bound is read", () => elementsMetadata(maxMetadataBytes), true],
    ["longer than its bound is left unread", () => elementsMetadata(maxMetadataBytes + 64), false],
    ["that unpacks to 64 MB is left unread", () => elementsMetadata(64 * 2 ** 20, true), false],
  ])("metadata %s", async (_, metadata, read) => {
    const { outcome, told } = await inWorker(metadataPdf(metadata()), async (doc) => {
      const { info, metadata } = await doc.getMetadata();
      return { info: info !== undefined, metadata: metadata !== null };
    });
    expect(outcome).toEqual({ info: true, metadata: read });
    expect(told).toEqual([]);
  });
});

describe("a large file read by ranges, as the reader reads it", () => {
  /**
   * Opens the file by ranges served from memory, as the reader's are from the host; answers what
   * `work` gave and how many megabytes of ranges pdf.js asked for.
   */
  async function byRanges<T>(bytes: Uint8Array, work: (doc: Document) => Promise<T>) {
    let asked = 0;
    const first = bytes.slice(0, pdfjs.pdfRangeChunkBytes);
    const ranges = new (class extends pdfjs.RangeReads {
      override requestDataRange(begin: number, end: number): void {
        asked += end - begin;
        setTimeout(() => this.onDataRange(begin, bytes.slice(begin, end)));
      }
    })("memory:", bytes.length, first);
    const ended = await inWorker(bytes, work, (worker) =>
      pdfjs.openPdfAt({ url: "memory:", ranges, size: bytes.length }, worker),
    );
    return { ...ended, askedMb: asked / 2 ** 20 };
  }

  /** Most a broken file may have asked for before its reason: a few ranges, not the file. */
  const fewRangesMb = 8;

  it.each(["beyond", "padding", "missing"] as BrokenIndex[])(
    "ends a broken index pointing %s with its reason after a few ranges",
    async (index) => {
      const { told, askedMb } = await byRanges(brokenIndexPdf(100, 80, index), firstPageText);
      expect(told).toEqual([{ page: null, kind: "rebuildBytes", bound: maxRebuildBytes }]);
      expect(askedMb).toBeLessThan(fewRangesMb);
    },
    60_000,
  );

  it("reads a sound file of the same size in a few ranges", async () => {
    const { outcome, told, askedMb } = await byRanges(paddedPdf(80), firstPageText);
    expect(outcome).toBe("A padded page");
    expect(told).toEqual([]);
    expect(askedMb).toBeLessThan(fewRangesMb);
  }, 60_000);

  it("still rebuilds the index of a file small enough, looking for it throughout", async () => {
    const { outcome, told } = await byRanges(
      brokenIndexPdf(100, 8, "missing"),
      async (doc) => doc.numPages,
    );
    expect(outcome).toBe(1);
    expect(told).toEqual([]);
  }, 60_000);
});
