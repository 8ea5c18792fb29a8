// A long PDF dropped on the canvas of the running application while every core of the machine
// is kept busy (stress-ng, one worker a core): however long the measuring takes, it ends in a
// measured card, never in a failure for its slowness. (bench/pdf-measure-app.mjs prints the
// times, quiet and busy, against pdftotext.)
import { spawn, type ChildProcess } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { bookPdf, bookWordsPerPage } from "../fixtures/bookPdf";
import { useRunningApp, waitFor } from "./harness";

/** Pages of the book: long enough to keep the measuring busy for many seconds. */
const bookPages = 300;
/** Busy workers a core: the measuring gets about a third of the machine. */
const stressPerCore = 2;
/** The measuring's own outer bound is ten minutes; only a hang waits this long. */
const measuredWithinMs = 11 * 60_000;

interface StoredCard {
  title: string;
  source: { assetPath?: string };
  estimate: { kind: string; reason?: string; basis?: { measure: string; count?: number } };
}

let stress: ChildProcess | undefined;

/** Keeps every core busy until `stopStress`; stress-ng's workers share its process group. */
async function startStress(): Promise<void> {
  stress = spawn("stress-ng", ["--cpu", String(stressPerCore * os.cpus().length), "--quiet"], {
    stdio: "ignore",
    detached: true,
  });
  await new Promise<void>((started, failed) => {
    stress!.once("spawn", started);
    stress!.once("error", failed);
  });
}

function stopStress(): void {
  if (stress?.pid !== undefined && stress.exitCode === null) process.kill(-stress.pid, "SIGTERM");
  stress = undefined;
}

afterEach(stopStress);

describe("a long PDF on a busy machine", () => {
  const session = useRunningApp();

  test(
    "becomes a measured card however long the measuring takes",
    async () => {
      const bytes = Buffer.from(bookPdf(bookPages)).toString("base64");
      await startStress();
      await session.app.evalIn(
        "main",
        `const data = new DataTransfer();
        const bytes = Uint8Array.from(atob(${JSON.stringify(bytes)}), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], "long book.pdf"));
        const stage = document.querySelector(".stage");
        const box = stage.getBoundingClientRect();
        stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
          cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));
        return null;`,
      );
      const cards = path.join(session.dataFolder, "canvases/My canvas/.pellory/cards");
      const card = await waitFor(
        "the card of the long book, measured or failed",
        async () => {
          for (const file of await readdir(cards).catch(() => [] as string[])) {
            const stored = JSON.parse(await readFile(path.join(cards, file), "utf8")) as StoredCard;
            if (stored.source.assetPath !== "Files/long book.pdf") continue;
            if (stored.estimate.kind === "derived" || stored.estimate.kind === "failed") {
              return stored;
            }
          }
          return undefined;
        },
        measuredWithinMs,
      );
      stopStress();
      expect(card.estimate).toMatchObject({
        kind: "derived",
        basis: { measure: "words", count: bookPages * bookWordsPerPage },
      });
    },
    measuredWithinMs + 60_000,
  );
});
