// Documents dropped on the canvas are measured in a web process of their own, not the main
// window's: an honest PDF, EPUB and Word document are measured there as before; a measuring
// process that dies (killed here, as the system's out-of-memory killer or a crash would end it)
// fails only its file's card, which the user can add again; and a main window's web process that
// grows past the windows' ceiling is ended and comes back with the memory notice.
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { docx } from "../../ui/src/capture/testDocuments";
import { bookPdf } from "../fixtures/bookPdf";
import { makeEpub, paragraphs } from "../fixtures/documents";
import { picturesPdf } from "../fixtures/hostilePdfs";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type AppSession,
  type RunningApp,
} from "./harness";
import { newWebProcess, webProcesses } from "./webProcesses";

interface StoredCard {
  title: string;
  cover?: string;
  units?: { title: string }[];
  estimate: { kind: string; reason?: string; basis?: { measure: string; count?: number } };
  source: { assetPath?: string };
}

const fixtures = path.resolve("tests/browser/fixtures/imports");

/** Drops files the page holds on the canvas, left of the centre, clear of the cards before. */
function drop(app: RunningApp, files: { name: string; bytes: Uint8Array }[]) {
  const encoded = files.map(({ name, bytes }) => ({
    name,
    base64: Buffer.from(bytes).toString("base64"),
  }));
  return app.evalIn(
    "main",
    `const data = new DataTransfer();
     for (const { name, base64 } of ${JSON.stringify(encoded)}) {
       const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
       data.items.add(new File([bytes], name));
     }
     const stage = document.querySelector(".stage");
     const box = stage.getBoundingClientRect();
     stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
       cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
     return null;`,
  );
}

/** The stored card of the file copied to "Files/<name>", once it is no longer pending. */
function settledCard(session: AppSession, name: string): Promise<StoredCard> {
  const folder = path.join(session.dataFolder, "canvases", "My canvas", ".pellory", "cards");
  return waitFor(`the card of ${name} measured or failed`, async () => {
    for (const file of await readdir(folder).catch(() => [] as string[])) {
      const card = JSON.parse(await readFile(path.join(folder, file), "utf8")) as StoredCard;
      if (card.source.assetPath === `Files/${name}` && card.estimate.kind !== "pending") {
        return card;
      }
    }
    return undefined;
  });
}

/** The resident memory of a process, in MB. */
async function residentMb(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
}

/** How much a warm measuring process may hold once its files are measured. */
const idleMeasuringMb = 400;

describe("documents measured in a web process of their own", () => {
  const session = useRunningApp();

  test("an honest PDF, EPUB and Word document are measured there, as in the page", async () => {
    const { app } = session;
    const pid = app.child.pid!;
    const main = new Set((await webProcesses(pid)).keys());
    const epub = makeEpub({
      title: "Harbour Tales",
      chapters: [
        { title: "Arrival", paragraphs: paragraphs(3, 40) },
        { title: "Departure", paragraphs: paragraphs(3, 40) },
      ],
    });
    await drop(app, [
      { name: "report.pdf", bytes: await readFile(path.join(fixtures, "report.pdf")) },
      { name: "tales.epub", bytes: epub },
      { name: "memo.docx", bytes: docx([["one two three"], ["four five"]]) },
    ]);
    await newWebProcess(pid, main, "the measuring");
    const [pdf, book, memo] = await Promise.all(
      ["report.pdf", "tales.epub", "memo.docx"].map((name) => settledCard(session, name)),
    );
    expect(pdf).toMatchObject({
      title: "A Small Report",
      estimate: { kind: "derived", basis: { measure: "words", count: 120 } },
    });
    expect(pdf.cover).toBeTruthy();
    expect(book).toMatchObject({
      title: "Harbour Tales",
      estimate: { kind: "derived", basis: { measure: "words" } },
    });
    expect(book.units?.map((unit) => unit.title)).toEqual([
      "Arrival",
      "Part of Arrival",
      "Departure",
    ]);
    expect(memo).toMatchObject({
      title: "memo",
      estimate: { kind: "derived", basis: { measure: "words", count: 5 } },
    });
    // The main window's page never measured them: none of them went on its measuring record.
    const record = path.join(session.dataFolder, "canvases/My canvas/.pellory/measuring.json");
    expect(await readFile(record, "utf8").catch(() => "")).toBe("");
    // What is left of the measuring is at most two warm processes (it measures two files at
    // once) of modest size.
    const left = [...(await webProcesses(pid)).keys()].filter((p) => !main.has(p));
    expect(left.length).toBeLessThanOrEqual(2);
    for (const warm of left) expect(await residentMb(warm)).toBeLessThan(idleMeasuringMb);
  });
});

describe("a measuring process that dies as it measures", () => {
  const session = useRunningApp();

  test("fails only its file's card, which can be added again and is measured", async () => {
    const { app } = session;
    const pid = app.child.pid!;
    const main = new Set((await webProcesses(pid)).keys());
    const book = bookPdf(300);
    await drop(app, [{ name: "long book.pdf", bytes: book }]);
    const victim = await newWebProcess(pid, main, "the measuring");
    process.kill(victim, "SIGKILL");
    const failed = await settledCard(session, "long book.pdf");
    expect(failed.estimate).toEqual({
      kind: "failed",
      reason: "Measuring the file stopped unexpectedly",
    });
    // The main window's page was not touched: the same process, answering, never reloaded.
    for (const process of main) expect((await webProcesses(pid)).has(process)).toBe(true);
    expect(await app.evalIn<string>("main", "return location.search")).toBe("");
    expect(app.said.stderr).not.toContain("the page of the window main ended");

    await drop(app, [{ name: "long book.pdf", bytes: book }]);
    const again = await settledCard(session, "long book 2.pdf");
    expect(again.estimate).toMatchObject({
      kind: "derived",
      basis: { measure: "words", count: 300 * 300 },
    });
  });
});

/** The measuring processes' limit for the test below: a few times what one holds at rest. */
const measuringLimitMb = 160;
/**
 * A PDF within every bound whose cover page the measuring process draws: two pictures of 31
 * million pixels each, which take a few hundred megabytes to decode and draw.
 */
const heavyPdf = () => picturesPdf(2, 5600, 5600);

describe("a document that needs more memory than a measuring process is given", () => {
  const created = "2026-01-05T10:00:00.000Z";
  const session = useRunningApp({
    prepare: async (profile) => {
      profile.env.PELLORY_TEST_MEASURING_MEMORY_MB = String(measuringLimitMb);
      // A card the last run left pending: its canvas measures it again as it opens.
      const folder = defaultDataFolder(profile);
      await writeOpenCanvas(folder, "My canvas", created);
      await writeDataFile(folder, "canvases/My canvas/Files/heavy.pdf", heavyPdf());
      await writeDataFile(folder, "canvases/My canvas/.pellory/cards/heavy.json", {
        id: "heavy",
        title: "heavy",
        type: "document",
        rect: { x: 0, y: 0, w: 1, h: 1 },
        hours: 1,
        progress: 0,
        source: {
          kind: "file",
          type: "pdf",
          originalName: "heavy.pdf",
          assetPath: "Files/heavy.pdf",
        },
        estimate: { kind: "pending" },
        createdAt: created,
        updatedAt: created,
      });
    },
  });

  test("fails its card with the reason, and the main window's page is untouched", async () => {
    const failed = await settledCard(session, "heavy.pdf");
    expect(failed.estimate).toEqual({
      kind: "failed",
      reason: "Measuring stopped because the file needed more memory than Pellory gives one file",
    });
    expect(session.app.said.stderr).not.toContain("the page of the window main ended");
  });
});

/**
 * The windows' ceiling for the test below: well above what the main page holds once started
 * (about 60 MB of its own), well below what the page then takes.
 */
const windowCeilingMb = 400;
/**
 * What the page grows to: well past the ceiling, and no further. WebKit checks a window's process
 * only every so often (the windows' poll, many seconds): a page that kept growing until then
 * would take the machine's memory with it.
 */
const heldMb = windowCeilingMb + 256;
/** How long the page may take to grow past the ceiling and be seen there on a busy machine. */
const growthMs = 100_000;

describe("a main window whose web process grows past the windows' ceiling", () => {
  const session = useRunningApp({
    prepare: async (profile) => {
      profile.env.PELLORY_TEST_WINDOW_MEMORY_MB = String(windowCeilingMb);
    },
  });

  test("is ended, and its page comes back with the memory notice", async () => {
    const { app } = session;
    // The page takes memory, in steps that let WebKit's check run between them as well as the
    // host's, until it holds well past the ceiling; then it waits to be seen.
    await app.evalIn(
      "main",
      `window.__kept = [];
       const grow = () => {
         if (window.__kept.length * 32 >= ${heldMb}) return;
         const block = new Uint8Array(32 << 20);
         block.fill(1);
         window.__kept.push(block);
         setTimeout(grow, 20);
       };
       grow();
       return null;`,
    );
    await waitFor(
      "the end of the main window's web process",
      async () =>
        app.said.stderr.includes("the page of the window main ended (memory)") ? true : undefined,
      growthMs,
    );
    const notice = await waitFor("the page back with its notice", async () => {
      const texts = await app
        .evalIn<string[]>(
          "main",
          `return location.search.includes("revived=memory")
             ? [...document.querySelectorAll(".notice-text")].map((n) => n.textContent)
             : [];`,
        )
        .catch(() => [] as string[]);
      return texts.find((text) => text.includes("ran out of memory"));
    });
    expect(notice).toContain("so it was loaded again where it was");
  });
});
