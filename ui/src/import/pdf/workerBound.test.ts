import { describe, expect, it } from "vitest";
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
  pageBoundsKey,
  pageCostKey,
  type PageCostBounds,
} from "./pageBound";
import {
  claimedSamples,
  PageCostError,
  pageOfTask,
  streamReadCost,
  tokenWithin,
  WorkerBound,
} from "./workerBound";

const small: PageCostBounds = {
  bytes: 10_000,
  operations: 100,
  values: 300,
  picturePixels: 1000,
  vertices: 50,
  bytesAtOnce: 100_000,
};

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
/** A stream of a document, whose dictionary was read with the document's index. */
const ofDocument = (xref: object) => ({ ensureBuffer() {}, dict: { xref } });
const told = (page: number | null, kind: string, bound: number) => ({
  [pageCostKey]: { page, kind, bound },
});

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
    expect(() => bound.token({ stream: plain(0) }, maxTokenChars + 1)).toThrow(PageCostError);
    expect(reports).toEqual([told(2, "token", maxTokenChars), told(null, "token", maxTokenChars)]);
  });

  it("bounds a stream read outside any page alone, telling of the document, not a page", () => {
    const { bound, reports } = boundWithin();
    const font = decoding(plain(0));
    bound.grow(font, maxLooseStreamBytes);
    bound.grow(decoding(plain(0)), maxLooseStreamBytes);
    expect(reports).toEqual([]);
    expect(() => bound.grow(font, 1)).toThrow(PageCostError);
    expect(reports).toEqual([told(null, "stream", maxLooseStreamBytes)]);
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

describe("what pages cost together", () => {
  it("bounds the pages read at once together, and frees a page's share once its task ends", () => {
    const { bound, reports } = boundWithin({ ...small, bytes: 20_000, bytesAtOnce: 25_000 });
    const [first, second, third] = [1, 2, 3].map((n) => ({
      stream: decoding(plain(0)),
      task: task(n),
    }));
    for (const page of [first, second]) {
      bound.enter(page.stream, page.task);
      bound.grow(page.stream, 9000);
    }
    bound.finish(first.task);
    bound.enter(third.stream, third.task);
    bound.grow(third.stream, 9000);
    expect(reports).toEqual([]);
    expect(() => bound.grow(third.stream, 8000 - 2 * streamReadCost)).toThrow(PageCostError);
    expect(reports).toEqual([told(3, "atOnce", 25_000)]);
  });

  it.each([
    ["bytes", (b: WorkerBound, s: object) => b.grow(s, 1000), "documentBytes", 3000, 1],
    ["operations", (b: WorkerBound, s: object) => b.operation(s), "documentOperations", 10, 6],
    ["values", (b: WorkerBound, s: object) => b.value(s), "documentValues", 20, 11],
  ] as const)(
    "sums the %s of a document's pages under a measurement's bounds",
    (_, read, kind, most, each) => {
      const document = { bytes: 3000, operations: 10, values: 20 };
      const { bound, reports } = boundWithin({ ...small, document });
      const readPage = (n: number) => {
        const stream = decoding(plain(0));
        bound.enter(stream, task(n));
        for (let i = 0; i < each; i++) read(bound, stream);
        bound.finish(task(n));
      };
      readPage(1);
      expect(() => readPage(2)).toThrow(PageCostError);
      expect(reports).toEqual([told(2, kind, most)]);
      // Without a measurement's bounds, pages are bounded one by one only.
      bound.hear({ [pageBoundsKey]: small });
      for (let n = 3; n < 10; n++) readPage(n);
    },
  );

  it("charges a Type 3 glyph's drawing each time it is shown, paths by their segments", () => {
    const { bound, reports } = boundWithin();
    const page = task(1);
    // One operation, then a path of four segments packed into one operation.
    const procedure = { fnArray: [1, 2], argsArray: [[], [0, [new Float32Array(12)], null]] };
    const font = { isType3Font: true, charProcOperatorList: { g: procedure } };
    const shown = (count: number) => Array.from({ length: count }, () => ({ operatorListId: "g" }));
    bound.glyphs(page, font, shown(16));
    bound.glyphs(page, { ...font, isType3Font: false }, shown(1000));
    expect(reports).toEqual([]);
    expect(() => bound.glyphs(page, font, shown(1))).toThrow(PageCostError);
    expect(reports).toEqual([told(1, "operations", 100)]);
  });

  it("charges a shading's points and its functions' tokens to the page that parses it", () => {
    const { bound, reports } = boundWithin();
    const shading = { ...plain(10), getByte() {} };
    expect(() =>
      bound.within(task(2), shading, () => {
        bound.vertices(40);
        bound.vertices(40);
      }),
    ).toThrow(PageCostError);
    expect(reports).toEqual([told(2, "vertices", 50)]);
    // Outside a shading nobody counts points, and a function counts its tokens alone.
    bound.vertices(1e9);
    const parser = { lexer: { stream: plain(0) } };
    for (let i = 0; i < maxFunctionOperators; i++) bound.functionToken(parser);
    expect(() => bound.functionToken(parser)).toThrow(PageCostError);
    expect(() =>
      bound.within(task(3), {}, () => bound.token({ stream: plain(0) }, maxTokenChars + 1)),
    ).toThrow(PageCostError);
    expect(reports.slice(1)).toEqual([
      told(null, "operations", maxFunctionOperators),
      told(3, "token", maxTokenChars),
    ]);
  });
});

describe("what pictures cost their page", () => {
  it("counts pictures by their dictionaries, and by their data where it claims more", () => {
    const { bound, reports } = boundWithin();
    const page = task(1);
    const [first, second] = [decoding(plain(0)), decoding(plain(0))];
    bound.picture(first, 20, 20, page);
    bound.declared(first, { width: 10, height: 10 });
    bound.picture(second, 10, 10, page);
    const mask = decoding(plain(0));
    bound.pictureParts(second, mask, null);
    bound.declared(mask, { width: 10, height: 40 });
    expect(reports).toEqual([]);
    bound.pictureWanted(first);
    expect(() => bound.declared(second, { width: 20, height: 20 })).toThrow(PageCostError);
    expect(reports).toEqual([told(1, "pictures", 1000)]);
    // The page is not drawn: its pictures are neither decoded nor sent.
    expect(() => bound.pictureWanted(first)).toThrow(PageCostError);
  });

  it("ends a page whose picture's own data claims more than a picture may have", () => {
    const { bound, reports } = boundWithin({ ...small, picturePixels: 1e12 });
    const picture = decoding(plain(0));
    bound.picture(picture, 8, 8, task(4));
    expect(() => bound.declared(picture, { width: 40_000, height: 40_000 })).toThrow(PageCostError);
    expect(reports).toEqual([told(4, "picture", maxImagePixels)]);
    // A picture no page placed is refused alone, and the document is told.
    expect(() => bound.ccitt(decoding(plain(0)), { Columns: 40_000, Rows: 40_000 })).toThrow(
      PageCostError,
    );
    expect(reports).toHaveLength(2);
  });
});

describe("what a document costs outside its pages", () => {
  it("tells of a stream past its bound once, and reads no more outside the document's pages", () => {
    const { bound, reports } = boundWithin();
    const [xref, other] = [{}, {}];
    const font = ofDocument(xref);
    expect(() => bound.grow(font, maxLooseStreamBytes + 1)).toThrow(PageCostError);
    expect(() => bound.grow(ofDocument(xref), 1)).toThrow(PageCostError);
    bound.grow(ofDocument(other), 1000);
    expect(reports).toEqual([told(null, "stream", maxLooseStreamBytes)]);
  });

  it("sums what a document's object streams unpack, each time one is read anew", () => {
    const { bound, reports } = boundWithin();
    const xref = {};
    const read = () =>
      bound.grow(bound.objectStream(xref, decoding(plain(0))), maxLooseStreamBytes);
    read();
    read();
    expect(() => read()).toThrow(PageCostError);
    expect(() => bound.objectStream(xref, decoding(plain(0)))).toThrow(PageCostError);
    expect(reports).toEqual([told(null, "objectStreams", maxObjectStreamBytes)]);
  });

  it("rebuilds a broken index only of a file and of objects within their bounds", () => {
    const { bound, reports } = boundWithin();
    bound.rebuild({}, maxRebuildBytes);
    expect(() => bound.rebuild({}, maxRebuildBytes + 1)).toThrow(PageCostError);
    const xref = {};
    for (let i = 0; i < maxRebuiltObjects; i++) bound.rebuilt(xref);
    expect(() => bound.rebuilt(xref)).toThrow(PageCostError);
    expect(reports).toEqual([
      told(null, "rebuildBytes", maxRebuildBytes),
      told(null, "rebuildObjects", maxRebuiltObjects),
    ]);
  });
});

describe("what a document's maps of character codes cost", () => {
  it("sums the codes a document's maps map, ranges before they are made, and tells once", () => {
    const { bound, reports } = boundWithin();
    const xref = {};
    const [toUnicode, encoding] = [{}, {}].map((map) => bound.cmap(map, ofDocument(xref)));
    bound.codes(toUnicode, maxMappedCodes - 10);
    bound.codes(encoding, -5);
    bound.codes(encoding, 10);
    expect(reports).toEqual([]);
    expect(() => bound.codes(encoding, 1)).toThrow(PageCostError);
    // Refused: whatever the document maps next is refused at once.
    expect(() => bound.codes(toUnicode, 1)).toThrow(PageCostError);
    expect(reports).toEqual([told(null, "mappedCodes", maxMappedCodes)]);
    // pdf.js's own maps, and those of another document, are not the document's.
    bound.codes({}, 2 ** 24);
    bound.codes(bound.cmap({}, ofDocument({})), maxMappedCodes);
  });

  it("bounds a map of no known document alone", () => {
    const { bound, reports } = boundWithin();
    const map = bound.cmap({}, decoding(plain(0)));
    expect(() => bound.codes(map, 2 ** 24)).toThrow(PageCostError);
    expect(reports).toEqual([told(null, "mappedCodes", maxMappedCodes)]);
  });
});

describe("what sampled functions cost", () => {
  it.each([
    [[256], 3, 768],
    [[33, 33, 33], 4, 143_748],
    [[2 ** 20, 2 ** 20], 1, 2 ** 40],
    [[0], 3, 0],
    [[2.5], 1, 0],
    [[Number.NaN], 1, 0],
    [[-4], 1, 0],
    [null, 3, 0],
    [[10], undefined, 0],
  ])("reads size %j of %j outputs as %j samples", (size, outputs, samples) => {
    expect(claimedSamples(size, outputs)).toBe(samples);
  });

  it("charges a shading's functions to its page, by the samples their size claims", () => {
    const { bound, reports } = boundWithin();
    const shading = { ...plain(10), getByte() {} };
    const fn = ofDocument({});
    expect(() =>
      bound.within(task(2), shading, () => {
        bound.samples(fn, [maxFunctionSamples / 2], 1);
        bound.samples(fn, [maxFunctionSamples / 2], 1);
        bound.samples(fn, [1], 1);
      }),
    ).toThrow(PageCostError);
    expect(reports).toEqual([told(2, "samples", maxFunctionSamples)]);
  });

  it("charges other functions to the document, each function once however often read", () => {
    const { bound, reports } = boundWithin();
    const xref = {};
    const fn = (id?: string) => ({ ensureBuffer() {}, dict: { xref, objId: id } });
    for (let i = 0; i < 10; i++) bound.samples(fn("7R"), [maxFunctionSamples / 2], 1);
    bound.samples(fn("8R"), [maxFunctionSamples / 2], 1);
    expect(reports).toEqual([]);
    expect(() => bound.samples(fn(), [1], 1)).toThrow(PageCostError);
    expect(reports).toEqual([told(null, "samples", maxFunctionSamples)]);
    // A function of no known document is bounded alone.
    bound.samples(plain(0), [maxFunctionSamples], 1);
    expect(() => bound.samples(plain(0), [maxFunctionSamples + 1], 1)).toThrow(PageCostError);
  });
});

describe("what a page's annotations cost", () => {
  const ref = (num: number) => ({ num, gen: 0 });

  it("reads each annotation a page lists once, however often it is listed", () => {
    const { bound } = boundWithin();
    const inline = { Subtype: "Link" };
    const listed = [ref(5), ref(6), ref(5), { num: 5, gen: 1 }, inline, inline, ref(6)];
    expect(bound.annotations({ pageIndex: 0 }, listed)).toEqual([
      ref(5),
      ref(6),
      { num: 5, gen: 1 },
      inline,
      inline,
    ]);
  });

  it("ends a page that lists more annotations than a page may, telling of it once", () => {
    const { bound, reports } = boundWithin();
    const page = { pageIndex: 3 };
    const listed = Array.from({ length: maxPageAnnotations }, (_, i) => ref(10 + i));
    expect(bound.annotations(page, [...listed, ...listed])).toHaveLength(maxPageAnnotations);
    const more = [...listed, ref(1)];
    expect(() => bound.annotations(page, more)).toThrow(PageCostError);
    expect(() => bound.annotations(page, more)).toThrow(PageCostError);
    expect(reports).toEqual([told(4, "annotations", maxPageAnnotations)]);
  });
});

describe("what opening a document costs", () => {
  /** A stand-in for a stream whose text pdf.js reads: its length, and the lengths asked for. */
  const textStream = (length: number) => {
    const asked: (number | undefined)[] = [];
    return {
      asked,
      getString: (most?: number) => {
        asked.push(most);
        return "x".repeat(Math.min(length, most ?? length));
      },
    };
  };

  it("reads XML metadata up to its bound, and leaves longer metadata unread, unpacking no more", () => {
    const { bound, reports } = boundWithin();
    expect(bound.metadataText(textStream(maxMetadataBytes))).toHaveLength(maxMetadataBytes);
    const long = textStream(64 * 2 ** 20);
    expect(bound.metadataText(long)).toBe("");
    expect(long.asked).toEqual([maxMetadataBytes + 1]);
    expect(reports).toEqual([]);
  });

  it.each([
    ["xref\n0 1", true],
    ["  \r\n\t\f\0 12 0 obj", true],
    ["% a comment\n%another\r  trailer", true],
    [`% ${"x".repeat(1000)}`, false],
    [" \n".repeat(500), false],
    ["", false],
  ])("finds a token in %j: %j", (text, found) => {
    expect(tokenWithin(Buffer.from(text, "latin1"))).toBe(found);
  });

  it("looks for a large file's index near where it should be, and a small file's anywhere", () => {
    const { bound } = boundWithin();
    const large = maxRebuildBytes + 1;
    expect(bound.seekingIndex(large, maxIndexSearchBytes)).toBe(true);
    expect(bound.seekingIndex(large, maxIndexSearchBytes + 1)).toBe(false);
    expect(bound.seekingIndex(maxRebuildBytes, maxRebuildBytes)).toBe(true);
    const at = (length: number, text: string) => ({
      length,
      peekBytes: (most: number) => Buffer.from(text.slice(0, most), "latin1"),
    });
    const padding = `% ${" ".repeat(maxIndexSearchBytes)}\nxref`;
    bound.indexAt(at(large, "\nxref\n0 1"));
    bound.indexAt(at(maxRebuildBytes, padding));
    expect(() => bound.indexAt(at(large, padding))).toThrow(/No index of objects starts/);
  });
});
