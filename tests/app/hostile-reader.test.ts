// Hostile documents opened in the reader of the running application, one after another (the
// PDFs in one app, the books in another): every PDF of tests/fixtures/hostilePdfs.ts and
// tests/fixtures/readerPdfs.ts that passes what a window shows, and every book of
// tests/fixtures/hostileFiles.ts and tests/fixtures/bookArchives.ts, each a card of one canvas.
// Each is opened with a click and Return, as a user would; while it opens, a note is written in
// the reader with real keys; then the document's page or its reason must show. The document is
// read in a process of its own: throughout, the main window's web process stays small and its
// page answers, and once the reader closes that process is back near where it was. Prints for
// each: the time to its page or reason, the main window's peak, the document process's peak and
// the main page's slowest answer.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import {
  costText,
  pageCountText,
  pageNotShownText,
  pdfFailureText,
} from "../../ui/src/import/pdf/costTexts";
import { isDocumentCost } from "../../ui/src/import/pdf/pageBound";
import { pdfBombCases, operations, shownOperations } from "../fixtures/bombCases";
import { lyingArchiveBooks, pictureBooks } from "../fixtures/bookArchives";
import { hostileBooks } from "../fixtures/hostileFiles";
import { hostilePdfs, type HostileEnd } from "../fixtures/hostilePdfs";
import { claimedPages, claimedPagesPdf, stripPdf } from "../fixtures/readerPdfs";
import {
  defaultDataFolder,
  focusWindow,
  pressKeys,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";
import { documentCard, seededAt } from "./documentCards";
import { stageBox } from "./fileDrops";
import { mainWebProcess, residentMb, settledMb, watchWindow } from "./hostileTables";

/** The most the main window's web process may hold while a document is read, in MB. */
const mainLimitMb = 400;
/** How far above its start the main window's web process may stand once the reader closed. */
const backWithinMb = 50;
/** How long a document may take to show its page or its reason. */
const shownWithinS = 20;
/** How long the main page may take to answer a call at any moment. */
const answerWithinMs = 5_000;
/** Only a hang waits this long for what the table expects. */
const hangMs = 90_000;

const canvas = "Hostile";

interface Row {
  name: string;
  id: string;
  type: "pdf" | "epub";
  make: () => Uint8Array;
  /** The reason shown in the document's (or its first page's) place, or null when it opens. */
  expected: string | RegExp | null;
}

/** What an end reads like in the reader, with its full stop where the reader adds one. */
function shownText(end: HostileEnd): string | null {
  switch (end.kind) {
    case "bound": {
      const report = { page: 1, ...end.report };
      return isDocumentCost(report)
        ? `${costText(report, "shown", "This PDF")}.`
        : pageNotShownText(report);
    }
    case "password":
      return `${pdfFailureText({ name: "PasswordException" }, "This PDF")}.`;
    case "damaged":
      return `${pdfFailureText({ name: "InvalidPDFException" }, "This PDF")}.`;
    case "read":
      return null;
  }
}

/**
 * PDFs the reader holds to what a window shows: a page tree claiming more pages than a document
 * may have, and a page whose picture at the width shown would be a million pixels tall.
 */
const shownBoundRows: Row[] = [
  {
    name: "a page tree claiming 490,000 pages.pdf",
    id: "r0",
    type: "pdf",
    make: claimedPagesPdf,
    expected: `${pageCountText(claimedPages, "shown", "This PDF")}.`,
  },
  {
    name: "a page of 10 × 14,400 units of 75 points.pdf",
    id: "r1",
    type: "pdf",
    make: stripPdf,
    expected: null,
  },
];

const pdfRows: Row[] = [
  ...hostilePdfs.map((pdf, index) => ({
    name: pdf.name,
    id: `p${index}`,
    type: "pdf" as const,
    make: pdf.make,
    expected: shownText(pdf.shown),
  })),
  ...pdfBombCases.map(([name, make, reason], index) => ({
    name: `${name}.pdf`,
    id: `z${index}`,
    type: "pdf" as const,
    make,
    expected: reason === operations ? shownOperations : reason,
  })),
  ...shownBoundRows,
];

const bookRows: Row[] = [
  ...hostileBooks.map((book, index) => ({
    name: book.name,
    id: `b${index}`,
    type: "epub" as const,
    make: book.make,
    expected: book.reason === null ? null : `${book.reason}.`,
  })),
  // Books whose pictures no window could decode at once, and archives that lie about sizes.
  ...[...pictureBooks, ...lyingArchiveBooks].map((book, index) => ({
    name: book.name,
    id: `a${index}`,
    type: "epub" as const,
    make: book.make,
    expected: book.reason === null ? null : `${book.reason}.`,
  })),
];

/** Cards in a grid the 1280 × 800 window shows whole at the canvas's zoom (px a unit). */
const columns = 10;
const zoom = 80;
const pitch = { x: 1.2, y: 1.5 };
const rectOf = (index: number) => ({
  x: (index % columns) * pitch.x,
  y: Math.floor(index / columns) * pitch.y,
  w: 1,
  h: 1.3,
});
function cardOf(row: Row, index: number) {
  return documentCard(row.id, row.type, {
    title: `Document ${row.id}`,
    rect: rectOf(index),
    file: `${row.id}.${row.type}`,
  });
}

const cameraFor = (rows: readonly Row[]) => ({
  x: (columns * pitch.x) / 2,
  y: (Math.ceil(rows.length / columns) * pitch.y) / 2,
  zoom,
});

async function seed(folder: string, rows: readonly Row[]): Promise<void> {
  await writeOpenCanvas(folder, canvas, seededAt, { camera: cameraFor(rows) });
  for (const [index, row] of rows.entries()) {
    await writeDataFile(
      folder,
      `canvases/${canvas}/.pellory/cards/${row.id}.json`,
      cardOf(row, index),
    );
    await writeDataFile(folder, `canvases/${canvas}/Files/${row.id}.${row.type}`, row.make());
  }
}

// The PDFs in one app, the books in another: each document is measured against a window that
// has not read the other table's documents before it.
describe.each([
  ["PDFs", pdfRows],
  ["books", bookRows],
] as const)("hostile %s opened in the reader", (_kind, rows) => {
  const camera = cameraFor(rows);
  const session = useRunningApp({
    xWindow: true,
    prepare: (profile) => seed(defaultDataFolder(profile), rows),
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  let main = 0;
  beforeAll(async () => {
    main = await mainWebProcess(session.app);
  });

  /** Writes a note on the reader's main page while the document opens, with real keys. */
  async function writeNote(text: string): Promise<void> {
    await inPage(
      `[...document.querySelectorAll(".reader .menu-item, .reader button")]
         .find((item) => item.textContent === "Progress and notes")?.click();
       return null;`,
    );
    await waitFor(
      "the reader's main page",
      async () =>
        (await inPage<boolean>(
          `const entry = [...document.querySelectorAll(".reader-entry")].find((e) => e.textContent === "New note");
         if (!entry) return false;
         entry.click();
         return true;`,
        )) || undefined,
    );
    await waitFor(
      "the note's field",
      async () =>
        (await inPage<boolean>(
          "return document.activeElement?.classList.contains('cm-content') ?? false",
        )) || undefined,
    );
    await xdotool("type", "--delay", "20", text);
    await waitFor(
      "the typed note",
      async () =>
        (await inPage<boolean>(
          `return document.activeElement?.textContent === ${JSON.stringify(text)}`,
        )) || undefined,
    );
    await xdotool("key", "Escape");
  }

  /** Back on the document's page, its first page or why it is not shown. */
  async function documentShown(): Promise<string> {
    // The reader's back key steps from the note to the main page, and on to the document.
    await waitFor(
      "the document's page again",
      async () =>
        (await inPage<boolean>(
          `if (!document.querySelector(".reader-page-line").hidden) return true;
         document.querySelector(".reader-back")?.click();
         return false;`,
        )) || undefined,
    );
    return waitFor(
      "the document's page, or why it is not shown",
      async () =>
        (await inPage<string | null>(
          `const page = document.querySelector(".reader-document, .reader-book");
           const why = document.querySelector(".pdf-page-reason, .reader .md-empty");
           if (why) return why.textContent;
           if (document.querySelector(".pdf-page canvas")) return "shown";
           const line = document.querySelector(".reader-page-line")?.textContent ?? "";
           return document.querySelector(".book-chapter") && line.endsWith("%") ? "shown" : null;`,
        )) ?? undefined,
      hangMs,
    );
  }

  /** Selects the card with a click where the canvas draws it, and opens it with Return. */
  async function openCard(index: number): Promise<void> {
    const stage = await stageBox(session.app);
    const rect = rectOf(index);
    const at = {
      x: Math.round(stage.left + (rect.x + rect.w / 2 - camera.x) * zoom + stage.width / 2),
      y: Math.round(stage.top + (rect.y + rect.h / 2 - camera.y) * zoom + stage.height / 2),
    };
    await focusWindow(session.window);
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
    await pressKeys(session.window, "Return");
  }

  test.each(rows.map((row, index) => [row.name, row, index] as const))(
    "%s",
    async (name, row, index) => {
      const start = (await residentMb(main)).now;
      const stopWatching = watchWindow(session.app, main);
      const started = performance.now();
      await openCard(index);
      await writeNote(`Note ${row.id}`);
      const shown = await documentShown();
      const seconds = (performance.now() - started) / 1000;
      await focusWindow(session.window);
      await xdotool("key", "Escape");
      await waitFor(
        "the reader closed",
        async () =>
          (await inPage<boolean>(`return document.querySelector(".reader")?.hidden ?? true;`)) ||
          undefined,
      );
      // Whatever the reader showed is let go as the page collects it; a hang waits this long.
      const back = await settledMb(main, start, backWithinMb, hangMs);
      const seen = await stopWatching();
      console.log(
        `${name}: ${shown === "shown" ? "shown" : `"${shown}"`} after ${seconds.toFixed(1)} s, ` +
          `main web process ${start.toFixed(0)} MB at the start, peak ${seen.mainPeakMb.toFixed(0)} MB, ` +
          `back at ${back.toFixed(0)} MB; document process peak ${seen.othersPeakMb.toFixed(0)} MB; ` +
          `slowest answer ${seen.slowestMs.toFixed(0)} ms`,
      );
      if (row.expected instanceof RegExp) expect(shown).toMatch(row.expected);
      else expect(shown).toBe(row.expected ?? "shown");
      expect(seconds).toBeLessThan(shownWithinS);
      expect(seen.mainPeakMb).toBeLessThan(mainLimitMb);
      expect(seen.slowestMs).toBeLessThan(answerWithinMs);
      expect(back).toBeLessThan(start + backWithinMb);
      const note = path.join(
        session.dataFolder,
        `canvases/${canvas}/Attachments/Document ${row.id}/Note ${row.id}.md`,
      );
      expect(
        await waitFor("the note kept", () => readFile(note, "utf8").catch(() => undefined)),
      ).toBe(`Note ${row.id}`);
    },
  );
});
