// Books and Word documents whose markup is built to exhaust the reader, in the running
// application: nested a hundred thousand deep, or millions of tiny elements within the bound
// on an archive's contents. Dropped on the canvas, each becomes a failed card with its reason,
// or is measured; a book opened in the reader shows the same reason, or opens. Either way
// WebKit's web process stays small. The time each took and the web process's peak are printed.
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import * as hostile from "../fixtures/hostileFiles";
import {
  defaultDataFolder,
  openTheOnlyCard,
  RunningApp,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";
import { webProcesses } from "./webProcesses";

/** The most WebKit's web processes may hold at their peak while a file is read, in MB. */
const peakLimitMb = 600;
/** How long a file may take: far beyond the seconds it takes, only a hang waits this long. */
const doneWithinMs = 120_000;
/** Characters of a file's base64 sent to the page in one request. */
const pieceChars = 256 * 1024;

const tooDeep = /nested more than 256 levels deep, too deep to be read/;
const bookTooLarge = /The book holds more than the 300000 pieces of markup/;
const fileTooLarge = /A file of the book holds more than the 64000 pieces of markup and text/;
const documentTooLarge = /The Word document holds more than the 150000 pieces of markup/;

/** A file, how it is made, and its reason (null: it is measured, or opens). */
type Case = [string, () => Uint8Array, RegExp | null];

const books: Case[] = [
  ["nested 100,000 deep.epub", () => hostile.nestedEpub(100_000), tooDeep],
  ["contents nested 100,000 deep.epub", () => hostile.nestedContentsEpub(100_000), tooDeep],
  [
    "3,500,000 one-letter paragraphs.epub",
    () => hostile.tinyParagraphsEpub(3_500_000),
    fileTooLarge,
  ],
  [
    "a paragraph of 10,000,000 words.epub",
    () => hostile.giantParagraphEpub(10_000_000),
    fileTooLarge,
  ],
  ["a chapter listed 10,000 times.epub", () => hostile.repeatedChapterEpub(10_000), bookTooLarge],
  ["5,000,000 class names.epub", () => hostile.manyClassesEpub(5_000_000), fileTooLarge],
  // Within the bounds: as much as a file and a book may hold of the costliest markup and text.
  ["31,500 one-letter paragraphs.epub", () => hostile.tinyParagraphsEpub(31_500), null],
  [
    "5 chapters of 29,500 one-letter paragraphs.epub",
    () => hostile.tinyParagraphsEpub(29_500, 5),
    null,
  ],
  ["a paragraph of 1,350,000 words.epub", () => hostile.giantParagraphEpub(1_350_000), null],
];

const documents: Case[] = [
  ["5,000,000 empty runs.docx", () => hostile.manyRunsDocx(5_000_000), documentTooLarge],
  ["nested 100,000 deep.docx", () => hostile.nestedDocx(100_000), tooDeep],
  ["1,000 pages.docx", () => hostile.bookLengthDocx(1000), null],
];

/** The web processes' peak resident size, in MB, since the last reset; `reset` starts anew. */
async function webProcessPeakMb(app: RunningApp, reset = false): Promise<number> {
  let kb = 0;
  for (const pid of (await webProcesses(app.child.pid!)).keys()) {
    // Writing 5 to clear_refs sets a process's peak to its present size.
    if (reset) await writeFile(`/proc/${pid}/clear_refs`, "5").catch(() => undefined);
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
    kb += Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0);
  }
  return kb / 1024;
}

const seconds = (since: number) => ((performance.now() - since) / 1000).toFixed(1);

interface StoredCard {
  source?: { originalName?: string };
  estimate: { kind: string; reason?: string };
}

describe("hostile books and Word documents dropped on the canvas", () => {
  const session = useRunningApp({ startLater: true });

  // Each in a fresh start, so that its peak is its own.
  test.each([...books, ...documents])(
    "%s fails with its reason or is measured, the web process kept small",
    async (name, make, reason) => {
      await session.restart();
      const bytes = Buffer.from(make()).toString("base64");
      // The file reaches the page in pieces: a request to it is a line of at most a megabyte.
      await session.app.evalIn("main", "window.__hostilePieces = []; return null;");
      for (let at = 0; at < bytes.length; at += pieceChars) {
        const piece = JSON.stringify(bytes.slice(at, at + pieceChars));
        await session.app.evalIn("main", `window.__hostilePieces.push(${piece}); return null;`);
      }
      await webProcessPeakMb(session.app, true);
      const started = performance.now();
      await session.app.evalIn(
        "main",
        `const data = new DataTransfer();
        const bytes = Uint8Array.from(atob(window.__hostilePieces.join("")), (c) => c.charCodeAt(0));
        delete window.__hostilePieces;
        data.items.add(new File([bytes], ${JSON.stringify(name)}));
        const stage = document.querySelector(".stage");
        const box = stage.getBoundingClientRect();
        stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
          cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
        return null;`,
      );
      const cards = path.join(session.dataFolder, "canvases/My canvas/.pellory/cards");
      const card = await waitFor(
        `the measured card of "${name}"`,
        async () => {
          for (const file of await readdir(cards).catch(() => [] as string[])) {
            const text = await readFile(path.join(cards, file), "utf8").catch(() => "");
            const stored = text === "" ? undefined : (JSON.parse(text) as StoredCard);
            if (stored?.source?.originalName === name && stored.estimate.kind !== "pending") {
              return stored;
            }
          }
          return undefined;
        },
        doneWithinMs,
      );
      const peak = await webProcessPeakMb(session.app);
      console.log(
        `dropped ${name}: ${card.estimate.reason ?? card.estimate.kind} after ${seconds(started)} s, peak ${peak.toFixed(0)} MB`,
      );
      if (reason) {
        expect(card.estimate.kind).toBe("failed");
        expect(card.estimate.reason).toMatch(reason);
      } else {
        expect(card.estimate.kind).toBe("derived");
      }
      expect(peak).toBeLessThan(peakLimitMb);
    },
  );
});

const created = "2026-01-05T10:00:00.000Z";
const asset = "Files/book.epub";

describe("hostile books opened in the reader", () => {
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      await writeOpenCanvas(folder, "Reading", created);
      await writeDataFile(folder, "canvases/Reading/.pellory/cards/book.json", {
        id: "book",
        title: "A book",
        type: "book",
        rect: { x: 0, y: 0, w: 1.5, h: 2 },
        hours: 3,
        progress: 0,
        source: { kind: "file", type: "epub", originalName: "book.epub", assetPath: asset },
        estimate: { kind: "manual" },
        createdAt: created,
        updatedAt: created,
      });
    },
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);

  // Each in a fresh start: the reader keeps the document of a card it has opened.
  test.each(books)("%s shows its reason, or opens", async (name, make, reason) => {
    await writeDataFile(session.dataFolder, `canvases/Reading/${asset}`, make());
    await session.restart();
    await webProcessPeakMb(session.app, true);
    const started = performance.now();
    await openTheOnlyCard(session);
    const shown = await waitFor(
      "the book's reason or its place",
      async () =>
        (await inPage<string | null>(
          `return document.querySelector(".reader-document .md-empty")?.textContent ??
            (document.querySelector(".reader-page-line")?.textContent?.endsWith("%")
              ? document.querySelector(".reader-page-line").textContent : null);`,
        )) ?? undefined,
      doneWithinMs,
    );
    const peak = await webProcessPeakMb(session.app);
    console.log(
      `opened ${name}: "${shown}" after ${seconds(started)} s, peak ${peak.toFixed(0)} MB`,
    );
    if (reason) expect(shown).toMatch(reason);
    else expect(shown).toMatch(/%$/);
    expect(peak).toBeLessThan(peakLimitMb);
  });
});
