// Honest documents read in the reader while every core of the machine is kept busy (stress-ng,
// one worker a core): sheets scanned at 600 dpi, whose pages take seconds each to draw and are
// all asked for at once, so that each waits its turn behind the others, and a 300-page PDF read
// to page 50 by keys. However long the pages take, none is failed for its time.
import { spawn, type ChildProcess } from "node:child_process";
import os from "node:os";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { bookPdf } from "../fixtures/bookPdf";
import { scannedPdf } from "../fixtures/scannedPdf";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";
import { documentCard, seededAt } from "./documentCards";

/**
 * Sheets of the scan: enough that the pages asked for at once queue behind one another for
 * longer than one page may take (each took 3 to 10 s here beside stress-ng on 8 cores).
 */
const sheets = 16;
/** The reader's column for the scan, in pixels: every sheet fits in its view and the screens near. */
const narrowPx = 40;
/** Pages of the long PDF, and the page read to. */
const longPages = 300;
const readTo = 50;
/** The busy cores' bound: past the longest this file takes, so that a hang cannot keep them. */
const stressSeconds = 600;
/** How long the reading may take on a busy machine before the test gives up on it. */
const readingMs = 300_000;

async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Reading", seededAt);
  const card = (id: string, title: string, file: string, x: number) =>
    write(
      `canvases/Reading/.pellory/cards/${id}.json`,
      documentCard(id, "pdf", { title, file, rect: { x, y: 0, w: 1.5, h: 2 } }),
    );
  await card("scan", "Scanned letters", "scan.pdf", 0);
  await card("long", "A long book", "long.pdf", 2);
  await write("canvases/Reading/Files/scan.pdf", await scannedPdf(sheets));
  await write("canvases/Reading/Files/long.pdf", bookPdf(longPages));
}

/** Script text: `box`, the reader's scrolling box around the PDF's pages, when it shows one. */
const findScroller = `let box = document.querySelector(".pdf-view")?.parentElement;
  while (box && getComputedStyle(box).overflowY === "visible") box = box.parentElement;`;

let stress: ChildProcess | undefined;

/** Keeps every core busy; stress-ng's workers share its process group, and end by its bound. */
async function startStress(): Promise<void> {
  stress = spawn(
    "stress-ng",
    ["--cpu", String(os.availableParallelism()), "--timeout", `${stressSeconds}s`, "--quiet"],
    { stdio: "ignore", detached: true },
  );
  await new Promise<void>((started, failed) => {
    stress!.once("spawn", started);
    stress!.once("error", failed);
  });
}

function stopStress(): void {
  if (stress?.pid !== undefined && stress.exitCode === null) process.kill(-stress.pid, "SIGTERM");
  stress = undefined;
}

afterAll(stopStress);

describe("honest documents in the reader on a busy machine", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  beforeAll(startStress);
  const js = <T>(code: string) => session.app.evalIn<T>("main", code);

  /** The reason the reader shows in the document's place, once its process was ended. */
  const failure = () =>
    js<string>(`return document.querySelector(".reader .md-empty")?.textContent ?? "";`);
  const pageLine = () =>
    js<string>(`return document.querySelector(".reader-page-line")?.textContent ?? "";`);

  const scrollTop = () => js<number>(`${findScroller} return box?.scrollTop ?? -1;`);

  async function openCard(id: string): Promise<void> {
    const at = await waitFor(`the card ${id} on screen`, async () =>
      js<{ x: number; y: number } | null>(
        `const card = document.querySelector('.near-card[data-card-id="${id}"]');
         if (!card) return null;
         const r = card.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      ).then((box) => box ?? undefined),
    );
    await session.app.movePointer(session.window, at);
    await xdotool("click", "--repeat", "2", "--delay", "80", "1");
  }

  async function closeReader(): Promise<void> {
    await xdotool("key", "Escape");
    await waitFor("the reader closed", async () =>
      (await js<boolean>(`return document.querySelector(".reader").hidden;`)) ? true : undefined,
    );
  }

  /**
   * Waits until `done` (a script's body) holds in the page, and answers the page line then;
   * fails at once, with the reason, once the document was ended.
   */
  async function readUntil(what: string, done: string): Promise<string> {
    const seen = await waitFor(
      what,
      async () => {
        const reason = await failure();
        if (reason !== "") return { reason };
        return (await js<boolean>(done)) ? { line: await pageLine() } : undefined;
      },
      readingMs,
    );
    if ("reason" in seen) throw new Error(`the document was ended: ${seen.reason}`);
    return seen.line;
  }

  /** Waits until every page in view is drawn; answers the page line then. */
  const drawnInView = (what: string) =>
    readUntil(
      what,
      `${findScroller}
       if (!box) return false;
       const view = box.getBoundingClientRect();
       const slots = [...document.querySelectorAll(".pdf-page")].filter((slot) => {
         const r = slot.getBoundingClientRect();
         return r.bottom > view.top && r.top < view.bottom;
       });
       return slots.length > 0 && slots.every((slot) => slot.querySelector("canvas"));`,
    );

  test(
    "a scan at 600 dpi whose sheets are all asked for at once, each waiting its turn",
    async () => {
      // A column so narrow that every sheet is near the view as the reader opens: all are asked
      // for at once, and each costs its whole picture decoded however small it is drawn, so the
      // last waits behind all the others, for longer than one page may take.
      await js(`const narrow = document.createElement("style");
                narrow.id = "narrow-reader";
                narrow.textContent = ".pdf-view { width: ${narrowPx}px; margin-inline: auto; }";
                document.head.append(narrow);
                return null;`);
      const opened = performance.now();
      await openCard("scan");
      await readUntil(
        "every sheet drawn",
        `return document.querySelectorAll(".pdf-page canvas").length === ${sheets};`,
      );
      const seconds = (performance.now() - opened) / 1000;
      console.log(`${sheets} sheets asked for at once, all drawn ${seconds.toFixed(1)} s later`);
      expect(await failure()).toBe("");
      await closeReader();
      await js(`document.getElementById("narrow-reader").remove(); return null;`);
    },
    readingMs * 2,
  );

  test(
    "a 300-page PDF read to page 50 by keys",
    async () => {
      await openCard("long");
      await drawnInView("the first page drawn");
      // A key as soon as the last one has moved the view, whether its pages are drawn or not.
      for (let line = await pageLine(); line !== `p. ${readTo} of ${longPages}`;) {
        const page = Number(/^p\. (\d+)/.exec(line)?.[1] ?? 0);
        expect(page, `turned past page ${readTo}`).toBeLessThan(readTo);
        const from = await scrollTop();
        await xdotool("key", "Next");
        await waitFor("the view moved", async () =>
          (await scrollTop()) !== from ? true : undefined,
        );
        line = await pageLine();
      }
      expect(await drawnInView(`page ${readTo} drawn`)).toBe(`p. ${readTo} of ${longPages}`);
      expect(await failure()).toBe("");
      await closeReader();
    },
    readingMs * 2,
  );
});
