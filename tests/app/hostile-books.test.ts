// Books and Word documents whose markup is built to exhaust the reader, in the running
// application: nested a hundred thousand deep, or millions of tiny elements within the bound
// on an archive's contents. Dropped on the canvas, each becomes a failed card with its reason,
// or is measured; a book opened in the reader shows the same reason, or opens. Either way the
// main window's web process stays small. The time each took and the peaks of the main window's
// web process and of the measuring process beside it are printed.
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { hostileBooks, hostileWordDocuments, type HostileFile } from "../fixtures/hostileFiles";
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

/** The most the main window's web process may hold at its peak while a file is read, in MB. */
const peakLimitMb = 600;
/**
 * The most it may hold while the reader lays out a book within every bound, in MB: a chapter of
 * some 30,000 paragraphs costs the page about 500 MB laid out, whatever its markup.
 */
const openedLimitMb = 800;
/** How long a file may take: far beyond the seconds it takes, only a hang waits this long. */
const doneWithinMs = 120_000;
/** Characters of a file's base64 sent to the page in one request. */
const pieceChars = 256 * 1024;

/** A process's peak resident size, in MB, since the last reset; `reset` starts anew. */
async function peakMb(pid: number, reset = false): Promise<number> {
  // Writing 5 to clear_refs sets a process's peak to its present size.
  if (reset) await writeFile(`/proc/${pid}/clear_refs`, "5").catch(() => undefined);
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
}

/**
 * The main window's web process, once the page has started and before anything is dropped or
 * opened; and a reading of the largest peak of the other web processes (the measuring ones,
 * which end with their file), to be taken while the file is read.
 */
async function webProcessesOf(app: RunningApp) {
  const processes = [...(await webProcesses(app.child.pid!)).keys()];
  expect(processes).toHaveLength(1);
  const main = processes[0]!;
  await peakMb(main, true);
  let others = 0;
  return {
    main,
    readOthers: async () => {
      for (const pid of (await webProcesses(app.child.pid!)).keys()) {
        if (pid !== main) others = Math.max(others, await peakMb(pid));
      }
      return others;
    },
  };
}

const seconds = (since: number) => ((performance.now() - since) / 1000).toFixed(1);

interface StoredCard {
  source?: { originalName?: string };
  estimate: { kind: string; reason?: string };
}

describe("hostile books and Word documents dropped on the canvas", () => {
  const session = useRunningApp({ startLater: true });

  // Each in a fresh start, so that its peak is its own.
  test.each([...hostileBooks, ...hostileWordDocuments])(
    "$name fails with its reason or is measured, the web process kept small",
    async ({ name, make, reason }: HostileFile) => {
      await session.restart();
      const bytes = Buffer.from(make()).toString("base64");
      // The file reaches the page in pieces: a request to it is a line of at most a megabyte.
      await session.app.evalIn("main", "window.__hostilePieces = []; return null;");
      for (let at = 0; at < bytes.length; at += pieceChars) {
        const piece = JSON.stringify(bytes.slice(at, at + pieceChars));
        await session.app.evalIn("main", `window.__hostilePieces.push(${piece}); return null;`);
      }
      const processes = await webProcessesOf(session.app);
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
          await processes.readOthers();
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
      const peak = await peakMb(processes.main);
      const measuring = await processes.readOthers();
      console.log(
        `dropped ${name}: ${card.estimate.reason ?? card.estimate.kind} after ${seconds(started)} s, ` +
          `main web process peak ${peak.toFixed(0)} MB, measuring process ${measuring.toFixed(0)} MB`,
      );
      if (reason) {
        expect(card.estimate.kind).toBe("failed");
        expect(card.estimate.reason).toBe(reason);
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
  test.each(hostileBooks)("$name shows its reason, or opens", async ({ name, make, reason }) => {
    await writeDataFile(session.dataFolder, `canvases/Reading/${asset}`, make());
    await session.restart();
    const { main } = await webProcessesOf(session.app);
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
    const peak = await peakMb(main);
    console.log(
      `opened ${name}: "${shown}" after ${seconds(started)} s, main web process peak ${peak.toFixed(0)} MB`,
    );
    if (reason) expect(shown).toBe(`${reason}.`);
    else expect(shown).toMatch(/%$/);
    expect(peak).toBeLessThan(reason ? peakLimitMb : openedLimitMb);
  });
});
