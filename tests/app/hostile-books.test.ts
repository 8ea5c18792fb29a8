// Books and Word documents whose markup is built to exhaust the reader, in the running
// application: nested a hundred thousand deep, or millions of tiny elements within the bound
// on an archive's contents; and books whose archive lies about a chapter's sizes, which are
// measured only where the chapter can be read all the same. Dropped on the canvas one after another in one app, each becomes a
// failed card with its reason, or is measured, while the main window's web process stays small.
// The time each took and the peaks of the main window's web process and of the measuring process
// beside it are printed. (Opened in the reader, the books are tested in hostile-reader.test.ts.)
import path from "node:path";
import { beforeAll, describe, expect, test } from "vitest";
import { lyingArchiveBooks } from "../fixtures/bookArchives";
import { hostileBooks, hostileWordDocuments, type HostileFile } from "../fixtures/hostileFiles";
import { storedCards } from "./fileDrops";
import { defaultDataFolder, useRunningApp, waitFor } from "./harness";
import { emptyCanvas, mainWebProcess, residentMb, settledMb, watchWindow } from "./hostileTables";

/** The most the main window's web process may hold at its peak while a file is read, in MB. */
const peakLimitMb = 400;
/** How far above where it started the main window's web process may stand once settled. */
const settledAboveMb = 100;
/** How long a file may take: far beyond the seconds it takes, only a hang waits this long. */
const doneWithinMs = 120_000;
/** Characters of a file's base64 sent to the page in one request. */
const pieceChars = 256 * 1024;

describe("hostile books and Word documents dropped on the canvas", () => {
  const session = useRunningApp({ xWindow: true });
  let main = 0;
  beforeAll(async () => {
    main = await mainWebProcess(session.app);
  });

  test.each([...hostileBooks, ...lyingArchiveBooks, ...hostileWordDocuments])(
    "$name fails with its reason or is measured, the web process kept small",
    async ({ name, make, reason }: HostileFile) => {
      const canvas = path.join(defaultDataFolder(session.profile), "canvases/My canvas");
      await emptyCanvas(session, canvas);
      const bytes = Buffer.from(make()).toString("base64");
      // The file reaches the page in pieces: a request to it is a line of at most a megabyte.
      await session.app.evalIn("main", "window.__hostilePieces = []; return null;");
      for (let at = 0; at < bytes.length; at += pieceChars) {
        const piece = JSON.stringify(bytes.slice(at, at + pieceChars));
        await session.app.evalIn("main", `window.__hostilePieces.push(${piece}); return null;`);
      }
      const start = (await residentMb(main)).now;
      const stopWatching = watchWindow(session.app, main);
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
      const card = await waitFor(
        `the measured card of "${name}"`,
        async () =>
          (await storedCards(canvas)).find(
            (stored) => stored.source.originalName === name && stored.estimate.kind !== "pending",
          ),
        doneWithinMs,
      );
      const seconds = (performance.now() - started) / 1000;
      const settled = await settledMb(main, start, settledAboveMb, doneWithinMs);
      const seen = await stopWatching();
      console.log(
        `dropped ${name}: ${card.estimate.reason ?? card.estimate.kind} after ${seconds.toFixed(1)} s, ` +
          `main web process peak ${seen.mainPeakMb.toFixed(0)} MB, settled at ${settled.toFixed(0)} MB, ` +
          `measuring process ${seen.othersPeakMb.toFixed(0)} MB`,
      );
      if (reason) {
        expect(card.estimate.kind).toBe("failed");
        expect(card.estimate.reason).toBe(reason);
      } else {
        expect(card.estimate.kind).toBe("derived");
      }
      expect(seen.mainPeakMb).toBeLessThan(peakLimitMb);
      expect(settled).toBeLessThan(start + settledAboveMb);
    },
  );
});
