// Hostile PDFs (tests/fixtures/hostilePdfs.ts) in the running application: each is dragged onto
// the canvas from a stand-in file manager, and opened in the reader, and ends with its reason in
// Pellory's words (or is measured, or shown, where it should be) while the main window's web
// process stays small, its page keeps answering, and its memory comes back down after (the reader
// closed). Prints for each: the time to the reason, the main window's web process's peak (until
// 10 seconds after the end) and that of the measuring process beside it, the main page's slowest
// answer meanwhile and how far the main process stood above where it started 10 seconds after.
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
  xdotool,
  writeOpenCanvas,
  type RunningApp,
} from "./harness";
import { webProcesses } from "./webProcesses";

/** The most the main window's web process may hold at its peak while a PDF is read, in MB. */
const peakLimitMb = 600;
/** How far above where it started the main window's web process may stand after, in MB. */
const settledAboveMb = 100;
/** How long one may take to end: far beyond the seconds it takes, only a hang waits it. */
const endWithinMs = 90_000;
/** How long after the end the web process's size is read again. */
const settleMs = 10_000;
/** How often the main page is asked for an answer, and the measuring processes' size read. */
const askEveryMs = 200;

/** A process's resident size now, and at its peak since the last reset, in MB. */
async function memoryMb(pid: number, reset = false): Promise<{ now: number; peak: number }> {
  if (reset) await writeFile(`/proc/${pid}/clear_refs`, "5").catch(() => undefined);
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  return {
    now: Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024,
    peak: Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024,
  };
}

/**
 * The main window's web process: the one there once the page has started, before anything is
 * dropped or opened (measuring processes come and go beside it).
 */
async function mainWebProcess(app: RunningApp): Promise<number> {
  const processes = [...(await webProcesses(app.child.pid!)).keys()];
  expect(processes).toHaveLength(1);
  return processes[0]!;
}

/**
 * Until stopped, asks the main page for an answer and reads the peak of every other web
 * process (the measuring ones, which end with their file); answers the slowest answer in ms and
 * the largest of those peaks in MB.
 */
function watchOthers(app: RunningApp, main: number): () => Promise<[number, number]> {
  let stopped = false;
  let slowest = 0;
  let othersPeak = 0;
  const asking = (async () => {
    while (!stopped) {
      const asked = performance.now();
      await app.evalIn("main", "return 1;").catch(() => undefined);
      slowest = Math.max(slowest, performance.now() - asked);
      for (const pid of (await webProcesses(app.child.pid!)).keys()) {
        if (pid !== main) othersPeak = Math.max(othersPeak, (await memoryMb(pid)).peak);
      }
      await sleep(askEveryMs);
    }
  })();
  return async () => {
    stopped = true;
    await asking;
    return [slowest, othersPeak];
  };
}

/** A little the main window's web process may move by on its own, in MB. */
const noiseMb = 25;

/**
 * Runs `reading` (a drop, or a reader opened) until it gives what it ended with, then `close`
 * (the reader closed), watching the main window's web process and page meanwhile and for
 * `settleMs` after; prints the figures. The main process's peak must stay below `peakLimitMb`;
 * `settleMs` after a drop it stands within `settledAboveMb` of where it started, and after the
 * reader closes it grows no further (what the reader drew is let go as the page collects it).
 */
async function watched<T>(
  app: RunningApp,
  name: string,
  reading: () => Promise<T>,
  close?: () => Promise<void>,
): Promise<T> {
  const main = await mainWebProcess(app);
  const start = await memoryMb(main, true);
  const stopWatching = watchOthers(app, main);
  const started = performance.now();
  const ended = await reading();
  const seconds = (performance.now() - started) / 1000;
  await close?.();
  const closed = await memoryMb(main);
  await sleep(settleMs);
  const [slowest, othersPeak] = await stopWatching();
  // The peak counts what went on after the end too (a picture still decoding, say).
  const { now, peak } = await memoryMb(main);
  const above = now - start.now;
  console.log(
    `${name}: ended after ${seconds.toFixed(1)} s, main web process peak ${peak.toFixed(0)} MB` +
      (othersPeak > 0 ? ` (measuring process ${othersPeak.toFixed(0)} MB)` : "") +
      `, slowest answer ${slowest.toFixed(0)} ms, ` +
      (close ? `${(closed.now - start.now).toFixed(0)} MB above the start as it closed, ` : "") +
      `${above.toFixed(0)} MB above the start ${settleMs / 1000} s later`,
  );
  expect(peak).toBeLessThan(peakLimitMb);
  if (close) expect(now).toBeLessThan(closed.now + noiseMb);
  else expect(above).toBeLessThan(settledAboveMb);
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
    const card = await watched(session.app, `dropped ${name}`, async () => {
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
    // The reader reads the document a range at a time and draws one page at a time, each within
    // its bounds; it is closed once it shows its page or reason, and its memory must come back.
    const shown = await watched(
      session.app,
      `opened ${name}`,
      async () => {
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
      },
      async () => {
        await xdotool("key", "--window", session.window, "Escape");
        await waitFor(
          "the reader closed",
          async () =>
            (await inPage<boolean>(
              `const reader = document.querySelector(".reader"); return !reader || reader.hidden;`,
            )) || undefined,
        );
      },
    );
    // A page's bound is shown in the page's place; a document's ends its opening.
    if (pdf.shown.kind === "bound" && !isDocumentCost({ page: 1, ...pdf.shown.report })) {
      expect(shown).toBe(pageNotShownText({ page: 1, ...pdf.shown.report }));
    } else {
      const reason = endText(pdf.shown, "shown", "This PDF");
      expect(shown).toBe(reason === undefined ? "drawn" : `${reason}.`);
    }
  });
});
