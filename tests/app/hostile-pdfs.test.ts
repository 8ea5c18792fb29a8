// Hostile PDFs (tests/fixtures/hostilePdfs.ts) dropped on the canvas of the running application
// from a stand-in file manager, one after another in one app: each ends with its reason in
// Pellory's words on its card (or is measured, where it should be), while the main window's web
// process stays small (the file is measured in a process of its own), its page keeps answering,
// and its memory comes back down after. Prints for each: the time to the card's end, the main
// window's web process's peak and that of the measuring process beside it, the main page's slowest
// answer, and where the main process stood once settled. (Opened in the reader, the same files
// are tested in hostile-reader.test.ts.)
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { costText, pdfFailureText } from "../../ui/src/import/pdf/costTexts";
import { hostilePdfs, type HostileEnd } from "../fixtures/hostilePdfs";
import { dragFiles, stageBox, storedCards } from "./fileDrops";
import { defaultDataFolder, useRunningApp, waitFor } from "./harness";
import { emptyCanvas, mainWebProcess, residentMb, settledMb, watchWindow } from "./hostileTables";

/** The most the main window's web process may hold while a PDF is measured, in MB. */
const peakLimitMb = 400;
/** How far above where it started the main window's web process may stand once settled. */
const settledAboveMb = 100;
/** How long one may take to end: far beyond the seconds it takes, only a hang waits it. */
const endWithinMs = 90_000;

/** What an end reads like on a card, without its full stop. */
function endText(end: HostileEnd, subject: string): string | undefined {
  switch (end.kind) {
    case "bound":
      return costText({ page: 1, ...end.report }, "measured", subject);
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
  const session = useRunningApp({ xWindow: true });
  let main = 0;
  beforeAll(async () => {
    main = await mainWebProcess(session.app);
  });

  test.each(cases)("%s ends as it should", async (name, pdf) => {
    const canvas = path.join(defaultDataFolder(session.profile), "canvases/My canvas");
    await emptyCanvas(session, canvas);
    const file = path.join(files, name);
    await writeFile(file, pdf.make());
    const box = await stageBox(session.app);
    const start = (await residentMb(main)).now;
    const stopWatching = watchWindow(session.app, main);
    const started = performance.now();
    await dragFiles(session.app, [file], {
      x: Math.round(box.left + box.width / 4),
      y: Math.round(box.top + box.height / 2),
    });
    const card = await waitFor(
      `the measured card of "${name}"`,
      async () =>
        (await storedCards(canvas)).find(
          (stored) => stored.source.originalName === name && stored.estimate.kind !== "pending",
        ),
      endWithinMs,
    );
    const seconds = (performance.now() - started) / 1000;
    await rm(file);
    const settled = await settledMb(main, start, settledAboveMb, endWithinMs);
    const seen = await stopWatching();
    console.log(
      `dropped ${name}: ended after ${seconds.toFixed(1)} s, main web process ${start.toFixed(0)} MB ` +
        `at the start, peak ${seen.mainPeakMb.toFixed(0)} MB, settled at ${settled.toFixed(0)} MB; ` +
        `measuring process ${seen.othersPeakMb.toFixed(0)} MB; slowest answer ${seen.slowestMs.toFixed(0)} ms`,
    );
    const reason = endText(pdf.measured, "The PDF");
    if (reason === undefined) {
      expect(card.estimate.kind).toBe("derived");
    } else {
      expect(card.estimate).toMatchObject({ kind: "failed", reason });
    }
    expect(seen.mainPeakMb).toBeLessThan(peakLimitMb);
    expect(settled).toBeLessThan(start + settledAboveMb);
  });
});
