// File imports in real Chromium: PDFs through pdf.js and its worker, recordings through the
// media element and the audio decoder, Word documents and books through their page builds.
// The files are small fixtures made by tests/fixtures/make-imports.sh.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useChromium } from "./harness";
import { flateTextBombPdf, textBombPdf } from "../fixtures/hostileFiles";
import { sharedPagesPdf } from "../fixtures/sharedPagesPdf";
import * as bombs from "../fixtures/pdfBombs";

const fixtures = path.resolve("tests/browser/fixtures/imports");

const served = useChromium();
let page: Page;
let base: string;

beforeAll(async () => {
  // The renderer's resources are copied into the served folder before every build.
  execFileSync(process.execPath, ["ui/scripts/copy-pdfjs.mjs"]);
  page = await served.browser.newPage();
  // An empty HTML page of the served origin: media elements and canvases need an HTML document.
  await page.route(served.site.url + "/blank.html", (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><title>imports</title>" }),
  );
  await page.route(served.site.url + "/fixtures/*", async (route) => {
    const name = path.basename(new URL(route.request().url()).pathname);
    await route.fulfill({ body: await readFile(path.join(fixtures, name)) });
  });
  await page.goto(served.site.url + "/blank.html");
  base = served.site.url + "/fixtures";
});

interface Picture {
  extension: string;
  size: number;
  width?: number;
  height?: number;
}

interface Outcome {
  resolution?: {
    title?: string;
    author?: string;
    basis: { measure: string; count?: number; seconds?: number };
    text?: string;
    units?: { title: string; section?: string; basis: { measure: string; count: number } }[];
    waveform?: number[];
    cover?: Picture;
  };
  error?: string;
}

/**
 * Runs in the page: resolves a fixture (or bytes a snippet makes) as a file type and
 * describes the cover by its decoded size rather than its bytes.
 */
function resolveIn(type: string, source: { name?: string; bytes?: string }): Promise<Outcome> {
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  return page.evaluate(`(async () => {
    const { resolveFile } = await import("/src/capture/dispatch.ts");
    const bytes = ${
      source.name
        ? `new Uint8Array(await (await fetch(${JSON.stringify(`${base}/${source.name}`)})).arrayBuffer())`
        : source.bytes
    };
    const describe = async (picture) => {
      if (!picture) return undefined;
      const out = { extension: picture.extension, size: picture.bytes.length };
      try {
        const bitmap = await createImageBitmap(new Blob([picture.bytes]));
        out.width = bitmap.width;
        out.height = bitmap.height;
      } catch {}
      return out;
    };
    try {
      const { coverBytes, ...rest } = await resolveFile(bytes, ${JSON.stringify(type)});
      return { resolution: { ...rest, cover: await describe(coverBytes) } };
    } catch (error) {
      return { error: error.message };
    }
  })()`) as Promise<Outcome>;
}

const resolveFixture = (name: string, type: string) => resolveIn(type, { name });

describe("PDF files", () => {
  it("measures words, takes the outline as parts and draws a cover of the document's shape", async () => {
    const { resolution, error } = await resolveFixture("report.pdf", "pdf");
    expect(error).toBeUndefined();
    expect(resolution).toMatchObject({
      title: "A Small Report",
      author: "Ann Author",
      basis: { measure: "words", count: 120 },
      units: [
        { title: "Start", basis: { measure: "words", count: 40 } },
        { title: "Detail", section: "Start", basis: { measure: "words", count: 40 } },
        { title: "End", basis: { measure: "words", count: 40 } },
      ],
      // An A4 page drawn 960 pixels wide, on a white card of 3:4.
      cover: { extension: "jpg", width: 960, height: 1280 },
    });
    // Lines end where the page's lines end; pages follow one another.
    const lines = resolution!.text!.split("\n");
    expect(lines).toHaveLength(15);
    expect(lines[0]).toBe("word0 word1 word2 word3 word4 word5 word6 word7");
    expect(lines.at(-1)).toMatch(/ word39$/);
  });

  it.each([
    ["scan.pdf", { measure: "pages", count: 10 }, false],
    ["scan200.pdf", { measure: "words", count: 200 }, true],
  ])("measures %s by its average words per page", async (name, basis, hasText) => {
    const { resolution } = await resolveFixture(name, "pdf");
    expect(resolution!.basis).toEqual(basis);
    expect(resolution!.text !== undefined).toBe(hasText);
    expect(resolution!.title).toBeUndefined();
    expect(resolution!.units).toBeUndefined();
  });

  it("takes only the top-level entries of an outline of 121", async () => {
    const { resolution } = await resolveFixture("outline121.pdf", "pdf");
    expect(resolution!.units!.map((u) => u.title)).toEqual(
      Array.from({ length: 11 }, (_, i) => `Chapter ${i + 1}`),
    );
    expect(resolution!.units!.every((u) => u.section === undefined)).toBe(true);
  });

  it.each([
    [
      "an encrypted file",
      { name: "locked.pdf" },
      "The PDF is locked with a password, which Pellory can't ask for",
    ],
    [
      "a text file named .pdf",
      { bytes: "new TextEncoder().encode('just words')" },
      "The PDF is damaged, and Pellory can't read it",
    ],
    [
      "a truncated file",
      { bytes: `(await (await fetch("${"BASE"}/report.pdf")).arrayBuffer()).slice(0, 900)` },
      undefined,
    ],
  ])("fails %s with Pellory's words for the renderer's message", async (_, source, message) => {
    const bytes = "bytes" in source ? source.bytes.replace("BASE", base) : undefined;
    const { error } = await resolveIn("pdf", {
      ...source,
      bytes: bytes && `new Uint8Array(${bytes})`,
    });
    if (message) expect(error).toBe(message);
    else expect(error).toMatch(/\S/);
  });

  const literal = (bytes: Uint8Array) =>
    `Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString("base64"))}), (c) => c.charCodeAt(0))`;

  it.each([
    [
      "a page tree claiming a million pages",
      () => sharedPagesPdf(1000, 1000),
      /claims 1,000,000 pages/,
    ],
    [
      "a page drawing a hundred million pieces of text",
      () => textBombPdf(),
      /A page of the PDF holds more than the 500,000 operations/,
    ],
    [
      "a page whose content inflates to 400 MB of text operators",
      () => flateTextBombPdf(400),
      /A page of the PDF unpacks to more than the 64 MB/,
    ],
    [
      "a page listing a stream that inflates to 4 MB a hundred times",
      () => flateTextBombPdf(4, 100),
      /A page of the PDF unpacks to more than the 64 MB/,
    ],
  ])("fails %s with its reason, without reading it all", async (_, make, reason) => {
    const { error } = await resolveIn("pdf", { bytes: literal(make()) });
    expect(error).toMatch(reason);
  });

  // Each road pdf.js decodes a page's content by, and a page that would cost gigabytes on it:
  // text operators stop at the operations a page may hold, other content at what it unpacks to.
  const unpacked = /A page of the PDF unpacks to more than the 64 MB of content/;
  const operations = /A page of the PDF holds more than the 500,000 operations/;
  it.each([
    ["plain Flate", () => bombs.flateBomb(400), unpacked],
    ["Flate through a predictor", () => bombs.predictorBomb(400, 1, 10), operations],
    ["Flate inside an ASCIIHex chain", () => bombs.hexChainBomb(75), operations],
    ["LZW", () => bombs.lzwBomb(1200), unpacked],
    ["RunLength", () => bombs.runLengthBomb(400), unpacked],
    [
      "one 60 MB string",
      () => bombs.longStringBomb(60),
      /string longer than the 4,194,304 characters/,
    ],
    ["a form drawn 10,000 times", () => bombs.formBomb(10_000), operations],
    ["four pages sharing one stream", () => bombs.sharedStreamBomb(150), operations],
  ])("fails a page that unpacks by %s with its reason", async (_, make, reason) => {
    const { error } = await resolveIn("pdf", { bytes: literal(make()) });
    expect(error).toMatch(reason);
  });

  it("measures a page tree claiming more pages than are read for words by its pages", async () => {
    const { resolution } = await resolveIn("pdf", { bytes: literal(sharedPagesPdf(3, 1000)) });
    expect(resolution?.basis).toEqual({ measure: "pages", count: 3000 });
  });

  it.each([
    [{ stallMs: 1 }, "pdfStallText"],
    [{ limitMs: 1 }, "pdfLimitText"],
    [{ itemsPerPage: 2 }, "pdfPageItemsText"],
    [{ textChars: 100 }, "pdfTextCharsText"],
    [{ inflatedBytes: 100 }, "pdfInflatedText"],
    [{ pageMs: 1 }, "pdfPageTimeText"],
  ])("fails a measurement past its bounds %j, and measures the next one", async (bounds, text) => {
    const outcomes = (await page.evaluate(`(async () => {
      const pdf = await import("/src/capture/pdf.ts");
      const bytes = new Uint8Array(await (await fetch("${base}/report.pdf")).arrayBuffer());
      const bounds = { ...pdf.pdfBounds, ...${JSON.stringify(bounds)} };
      const late = await pdf.resolvePdfWithin(bytes, bounds).then(() => "measured", (error) => error.message);
      const next = await pdf.resolvePdf(bytes).then((r) => r.basis.count, (error) => error.message);
      const expected = pdf.${text}(${text.startsWith("pdfPage") ? "1, bounds" : "bounds"});
      return [late === expected || late, next];
    })()`)) as unknown[];
    expect(outcomes).toEqual([true, 120]);
  });

  it("previews the first page as it is, and nothing for what is not a PDF", async () => {
    const previews = (await page.evaluate(`(async () => {
      const { filePreview } = await import("/src/capture/dispatch.ts");
      const report = new Uint8Array(await (await fetch("${base}/report.pdf")).arrayBuffer());
      const picture = await filePreview(report, "pdf");
      const bitmap = await createImageBitmap(new Blob([picture.bytes]));
      return [
        [picture.extension, bitmap.width, bitmap.height],
        (await filePreview(new TextEncoder().encode("no"), "pdf")) ?? null,
        (await filePreview(report, "document")) ?? null,
      ];
    })()`)) as unknown[];
    expect(previews).toEqual([["jpg", 960, 1359], null, null]);
  });
});

describe("audio and video files", () => {
  it.each([
    ["tone.wav", 3],
    ["tone.ogg", 3],
  ])("measures %s by its playing time with a waveform", async (name, seconds) => {
    const { resolution, error } = await resolveFixture(name, "audio");
    expect(error).toBeUndefined();
    expect(resolution!.basis.measure).toBe("duration");
    expect(resolution!.basis.seconds).toBeCloseTo(seconds, 1);
    expect(resolution!.waveform).toHaveLength(480);
    expect(Math.max(...resolution!.waveform!)).toBe(100);
    expect(resolution!.title).toBeUndefined();
    expect(resolution!.cover).toBeUndefined();
  });

  it("takes an MP3's title, artist and picture from its ID3 tag", async () => {
    const { resolution } = await resolveFixture("tagged.mp3", "audio");
    expect(resolution).toMatchObject({
      title: "Harbour Walk",
      author: "The Tide",
      cover: { extension: "png", width: 16, height: 16 },
    });
    expect(resolution!.basis.seconds).toBeGreaterThan(2.9);
    expect(resolution!.basis.seconds).toBeLessThan(3.2);
    expect(resolution!.waveform).toHaveLength(480);
  });

  it("covers a video with a frame at most 480 pixels wide and draws no waveform", async () => {
    const { resolution, error } = await resolveFixture("clip.webm", "video");
    expect(error).toBeUndefined();
    expect(resolution!.basis.seconds).toBeCloseTo(4, 1);
    expect(resolution!.cover).toMatchObject({ extension: "jpg", width: 64, height: 48 });
    expect(resolution!.waveform).toBeUndefined();
  });

  it("reads an MP4's tags, and its duration from the movie header when it cannot play", async () => {
    const { resolution, error } = await resolveFixture("clip.mp4", "video");
    expect(error).toBeUndefined();
    expect(resolution).toMatchObject({ title: "Test Card", author: "Studio" });
    expect(resolution!.basis.seconds).toBeCloseTo(4, 1);
  });

  it("fails a file that holds no recording", async () => {
    const { error } = await resolveFixture("report.pdf", "audio");
    expect(error).toBe("The file's duration could not be read");
  });

  it.each([
    ["tone.wav", "audio", 3],
    ["clip.webm", "video", 4],
  ])(
    "measures %s that no media engine plays by what it says of itself, waiting for none",
    async (name, type, seconds) => {
      const outcome = (await page.evaluate(`(async () => {
        const { resolveRecording } = await import("/src/capture/media.ts");
        const bytes = new Uint8Array(await (await fetch(${JSON.stringify(`${base}/${name}`)})).arrayBuffer());
        const file = { size: bytes.length, read: async (from, to) => bytes.subarray(from, to) };
        const { coverBytes, ...rest } = await resolveRecording(file, ${JSON.stringify(type)});
        return { ...rest, cover: coverBytes !== undefined };
      })()`)) as { basis: { seconds: number }; waveform?: number[]; cover: boolean };
      expect(outcome.basis.seconds).toBeCloseTo(seconds, 1);
      expect(outcome.waveform).toBeUndefined();
      expect(outcome.cover).toBe(false);
    },
  );
});

describe("documents and books in the page", () => {
  it("measures a Word document and a book with the page's builds of their readers", async () => {
    const outcome = (await page.evaluate(`(async () => {
      const { resolveFile } = await import("/src/capture/dispatch.ts");
      const { epub } = await import("/src/import/epub/testBooks.ts");
      const { docx } = await import("/src/capture/testDocuments.ts");
      const document = await resolveFile(docx([["Three short", " words"]]), "document");
      const book = await resolveFile(epub(), "epub");
      return { document: document.basis, book: book.basis, parts: book.units.length };
    })()`)) as unknown;
    expect(outcome).toEqual({
      document: { measure: "words", count: 3 },
      book: { measure: "words", count: 160 },
      parts: 3,
    });
  });
});
