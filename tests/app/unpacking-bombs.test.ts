// Files that unpack to hundreds of megabytes, in the running application: PDFs on each road
// pdf.js decodes by and a book of many chapters. Dropped on the canvas, each becomes a failed card
// with its reason, while WebKit's web processes stay small. The time each took and its peak are
// printed. (Opened in the reader, the PDFs are rows of hostile-reader.test.ts.)
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { manyChapterEpub } from "../fixtures/hostileFiles";
import { pdfBombCases } from "../fixtures/bombCases";
import { RunningApp, useRunningApp, waitFor } from "./harness";

/** The most WebKit's web processes may hold at their peak while a bomb is read, in MB. */
const peakLimitMb = 600;
/** Characters of a file's base64 sent to the page in one request. */
const pieceChars = 256 * 1024;
/** How long a bomb may take to fail: far beyond the seconds it takes, only a hang waits it. */
const failWithinMs = 90_000;

const dropCases: [string, () => Uint8Array, RegExp | null][] = [
  ...pdfBombCases.map(([name, make, reason]): [string, () => Uint8Array, RegExp] => [
    `${name}.pdf`,
    make,
    reason,
  ]),
  [
    "2,000 chapters of 64 KB.epub",
    () => manyChapterEpub(2000, 64),
    /The file's contents are too large to open/,
  ],
  // Just within the bound on a book's sum: measured.
  ["440 chapters of 64 KB.epub", () => manyChapterEpub(440, 64), null],
];

/** WebKit's web processes below the application. */
async function webProcesses(app: RunningApp): Promise<string[]> {
  const parentOf = async (pid: string) => {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
    return {
      pid,
      name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
      parent: stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1],
    };
  };
  const all = await Promise.all(
    (await readdir("/proc")).filter((name) => /^\d+$/.test(name)).map(parentOf),
  );
  const below = new Set([String(app.child.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!below.has(p.pid) && below.has(p.parent)) {
        below.add(p.pid);
        grew = true;
      }
    }
  }
  return all
    .filter((p) => below.has(p.pid) && p.name.startsWith("WebKitWebProces"))
    .map((p) => p.pid);
}

/**
 * The web processes' peak resident size, in MB, since the last reset; `reset` starts anew
 * (writing 5 to clear_refs sets a process's peak to its present size).
 */
async function webProcessPeakMb(app: RunningApp, reset = false): Promise<number> {
  let kb = 0;
  for (const pid of await webProcesses(app)) {
    if (reset) await writeFile(`/proc/${pid}/clear_refs`, "5").catch(() => undefined);
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
    kb += Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0);
  }
  return kb / 1024;
}

const seconds = (since: number) => ((performance.now() - since) / 1000).toFixed(1);

describe("bombs dropped on the canvas", () => {
  const session = useRunningApp();

  test.each(dropCases)(
    "%s fails with its reason, the web process kept small, or is measured",
    async (name, make, reason) => {
      const bytes = Buffer.from(make()).toString("base64");
      // The file reaches the page in pieces: a request to it is a line of at most a megabyte.
      await session.app.evalIn("main", "window.__bombPieces = []; return null;");
      for (let at = 0; at < bytes.length; at += pieceChars) {
        const piece = JSON.stringify(bytes.slice(at, at + pieceChars));
        await session.app.evalIn("main", `window.__bombPieces.push(${piece}); return null;`);
      }
      await webProcessPeakMb(session.app, true);
      const started = performance.now();
      // Dropped left of the centre: the view follows the card of the file before, which then
      // lies large in the middle and would take the drop as an attachment.
      await session.app.evalIn(
        "main",
        `const data = new DataTransfer();
      const bytes = Uint8Array.from(atob(window.__bombPieces.join("")), (c) => c.charCodeAt(0));
      delete window.__bombPieces;
      data.items.add(new File([bytes], ${JSON.stringify(name)}));
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
        cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
      return null;`,
      );
      const cards = path.join(
        session.profile.root,
        "home/Documents/Pellory/canvases/My canvas/.pellory/cards",
      );
      const card = await waitFor(
        `the measured card of "${name}"`,
        async () => {
          for (const file of await readdir(cards).catch(() => [] as string[])) {
            const stored = JSON.parse(await readFile(path.join(cards, file), "utf8")) as {
              source?: { originalName?: string };
              estimate: { kind: string; reason?: string };
            };
            const measured = stored.estimate.kind !== "pending";
            if (stored.source?.originalName === name && measured) return stored;
          }
          return undefined;
        },
        failWithinMs,
      );
      const peak = await webProcessPeakMb(session.app);
      console.log(
        `dropped ${name}: ${card.estimate.kind} after ${seconds(started)} s, peak ${peak.toFixed(0)} MB`,
      );
      if (reason) {
        expect(card.estimate.kind).toBe("failed");
        expect(card.estimate.reason).toMatch(reason);
        expect(peak).toBeLessThan(peakLimitMb);
      } else {
        // What an honest book costs grows with it: its peak is printed above.
        expect(card.estimate.kind).toBe("derived");
      }
    },
  );
});
