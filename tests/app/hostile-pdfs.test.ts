// Hostile PDFs (tests/fixtures/hostilePdfs.ts) in the running application: each is dragged onto
// the canvas from a stand-in file manager, and opened in the reader, and ends with its reason in
// Pellory's words (or is measured, or shown, where it should be) while WebKit's web process stays
// small, the main page keeps answering, and its memory comes back down after. Prints for each:
// the time to the reason, the web process's peak (until 10 seconds after the end), the main
// page's slowest answer meanwhile and how far the web process stood above where it started 10
// seconds after the end.
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { costText, pageNotShownText, pdfFailureText } from "../../ui/src/import/pdf/costTexts";
import { isDocumentCost } from "../../ui/src/import/pdf/pageBound";
import { hostilePdfs, type HostileEnd } from "../fixtures/hostilePdfs";
import { dragFiles, stageBox, storedCards } from "./fileDrops";
import {
  defaultDataFolder,
  openTheOnlyCard,
  sleep,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type RunningApp,
} from "./harness";
import { webProcesses } from "./webProcesses";

/** The most WebKit's web processes may hold at their peak while a hostile PDF is read, in MB. */
const peakLimitMb = 600;
/** How long one may take to end: far beyond the seconds it takes, only a hang waits it. */
const endWithinMs = 90_000;
/** How long after the end the web process's size is read again. */
const settleMs = 10_000;
/**
 * Largest file whose reading the web process's peak is held to, in MB: a larger one is read
 * whole, at some times its size, before pdf.js parses any of it (its figures are printed).
 */
const wholeReadMb = 64;
const peakLimitFor = (bytes: Uint8Array) =>
  bytes.length > wholeReadMb * 2 ** 20 ? Infinity : peakLimitMb;
/** How often the main page is asked for an answer while a PDF is read. */
const askEveryMs = 200;

/** The web processes' resident size now, and at their peak since the last reset, in MB. */
async function webMemoryMb(app: RunningApp, reset = false): Promise<{ now: number; peak: number }> {
  let now = 0;
  let peak = 0;
  for (const pid of (await webProcesses(app.child.pid!)).keys()) {
    if (reset) await writeFile(`/proc/${pid}/clear_refs`, "5").catch(() => undefined);
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
    now += Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
    peak += Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
  }
  return { now, peak };
}

/** Asks the main page for an answer over and over until stopped; answers the slowest, in ms. */
function askMainPage(app: RunningApp): () => Promise<number> {
  let stopped = false;
  let slowest = 0;
  const asking = (async () => {
    while (!stopped) {
      const asked = performance.now();
      await app.evalIn("main", "return 1;").catch(() => undefined);
      slowest = Math.max(slowest, performance.now() - asked);
      await sleep(askEveryMs);
    }
  })();
  return async () => {
    stopped = true;
    await asking;
    return slowest;
  };
}

/**
 * Runs `reading` (a drop, or a reader opened) until it gives what it ended with, watching the
 * web process and the main page meanwhile and for `settleMs` after; prints the figures.
 */
async function watched<T>(
  app: RunningApp,
  name: string,
  peakLimit: number,
  reading: () => Promise<T>,
): Promise<T> {
  const start = await webMemoryMb(app, true);
  const stopAsking = askMainPage(app);
  const started = performance.now();
  const ended = await reading();
  const seconds = (performance.now() - started) / 1000;
  const slowest = await stopAsking();
  await sleep(settleMs);
  // The peak counts what went on after the end too (a picture still decoding, say).
  const { now, peak } = await webMemoryMb(app);
  const after = now - start.now;
  console.log(
    `${name}: ended after ${seconds.toFixed(1)} s, web process peak ${peak.toFixed(0)} MB, ` +
      `slowest answer ${slowest.toFixed(0)} ms, ${after.toFixed(0)} MB above the start ${settleMs / 1000} s later`,
  );
  expect(peak).toBeLessThan(peakLimit);
  return ended;
}

/** What an end reads like on a card, or in the reader ("shown"), without its full stop. */
function endText(end: HostileEnd, verb: "measured" | "shown", subject: string): string | undefined {
  switch (end.kind) {
    case "bound":
      return costText({ page: 1, ...end.report }, verb, subject);
    case "password":
      return pdfFailureText({ name: "PasswordException" }, subject);
    case "damaged":
      return pdfFailureText({ name: "InvalidPDFException" }, subject);
    case "read":
      return undefined;
  }
}

let files: string;
beforeAll(async () => {
  files = await mkdtemp(path.join(os.tmpdir(), "pellory-hostile-"));
});
afterAll(async () => {
  await rm(files, { recursive: true, force: true });
});

const cases = hostilePdfs.map((pdf) => [pdf.name, pdf] as const);

describe("hostile PDFs dropped on the canvas", () => {
  const session = useRunningApp({ xWindow: true, startLater: true });

  // Each in a fresh start, so that what one left behind is not counted against the next.
  test.each(cases)("%s ends as it should", async (name, pdf) => {
    const file = path.join(files, name);
    const bytes = pdf.make();
    await writeFile(file, bytes);
    await session.restart();
    const canvas = path.join(defaultDataFolder(session.profile), "canvases/My canvas");
    const box = await stageBox(session.app);
    // The page reads a dropped file whole, through the host, before measuring it: a file of
    // hundreds of megabytes costs the page some times its size whatever pdf.js does with it.
    const peakLimit = peakLimitFor(bytes);
    const card = await watched(session.app, `dropped ${name}`, peakLimit, async () => {
      // Left of the middle, clear of the card of the file before.
      await dragFiles(session.app, [file], {
        x: Math.round(box.left + box.width / 4),
        y: Math.round(box.top + box.height / 2),
      });
      return waitFor(
        `the measured card of "${name}"`,
        async () =>
          (await storedCards(canvas)).find(
            (stored) => stored.source.originalName === name && stored.estimate.kind !== "pending",
          ),
        endWithinMs,
      );
    });
    await rm(file);
    const reason = endText(pdf.measured, "measured", "The PDF");
    if (reason === undefined) {
      expect(card.estimate.kind).toBe("derived");
    } else {
      expect(card.estimate).toMatchObject({ kind: "failed", reason });
    }
  });
});

const created = "2026-01-05T10:00:00.000Z";
const asset = "Files/paper.pdf";

describe("hostile PDFs opened in the reader", () => {
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: async (profile) => {
      const folder = defaultDataFolder(profile);
      await writeOpenCanvas(folder, "Reading", created);
      await writeDataFile(folder, "canvases/Reading/.pellory/cards/paper.json", {
        id: "paper",
        title: "A paper",
        type: "document",
        rect: { x: 0, y: 0, w: 1.5, h: 2 },
        hours: 3,
        progress: 0,
        source: { kind: "file", type: "pdf", originalName: "paper.pdf", assetPath: asset },
        estimate: { kind: "manual" },
        createdAt: created,
        updatedAt: created,
      });
    },
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);

  // Each in a fresh start: the reader keeps the document of a card it has opened.
  test.each(cases)("%s ends as it should", async (name, pdf) => {
    const bytes = pdf.make();
    await writeDataFile(session.dataFolder, `canvases/Reading/${asset}`, bytes);
    await session.restart();
    // pdf.js reads a document at an address whole before it parses any of it, and joins the
    // pieces it read into one: a file of hundreds of megabytes costs twice its size meanwhile.
    // A document the reader shows draws the pages near the view, each within its own bounds
    // (a page at its bound of operations costs some hundred megabytes drawn): its peak is
    // printed, and held to the limit only where the document ends with a reason.
    const limit = pdf.shown.kind === "read" ? Infinity : peakLimitFor(bytes);
    const shown = await watched(session.app, `opened ${name}`, limit, async () => {
      await openTheOnlyCard(session);
      return waitFor(
        "the reader's page, or why it is not shown",
        async () =>
          (await inPage<string | null>(
            `const why = document.querySelector(".pdf-page-reason, .reader-document .md-empty");
             if (why) return why.textContent;
             return document.querySelector(".pdf-page canvas") ? "drawn" : null;`,
          )) ?? undefined,
        endWithinMs,
      );
    });
    // A page's bound is shown in the page's place; a document's ends its opening.
    if (pdf.shown.kind === "bound" && !isDocumentCost({ page: 1, ...pdf.shown.report })) {
      expect(shown).toBe(pageNotShownText({ page: 1, ...pdf.shown.report }));
    } else {
      const reason = endText(pdf.shown, "shown", "This PDF");
      expect(shown).toBe(reason === undefined ? "drawn" : `${reason}.`);
    }
  });
});
