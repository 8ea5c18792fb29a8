// Hostile files in the real application under X (run it inside xvfb-run): the time from the
// drop of a file that claims to be enormous (a PDF whose page tree counts a million pages, PDFs
// whose page's content unpacks to hundreds of megabytes on each road pdf.js decodes by, a DOCX
// with an entry of a gigabyte, a book of many chapters) to its failed card, how much WebKit's
// web process grew meanwhile, and its peak resident size (VmHWM, reset before each file). Its
// files are small already: --quick runs it as it is.
// Run after the host build: node bench/hostile-files-app.mjs [--quick]
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { processTreeMemory } from "./process-tree.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: hostile } = await runnerImport(path.join(root, "tests/fixtures/hostileFiles.ts"));

const webProcesses = async (pid) =>
  (await processTreeMemory(pid)).filter((p) => p.name.startsWith("WebKitWebProces"));
const webProcessMb = async (pid) => (await webProcesses(pid)).reduce((sum, p) => sum + p.rssMb, 0);

/** The web processes' peak resident size since the last reset, in MB; `reset` starts anew. */
async function webProcessPeakMb(pid, reset = false) {
  let kb = 0;
  for (const p of await webProcesses(pid)) {
    // Writing 5 to clear_refs resets the process's peak resident size.
    if (reset) await writeFile(`/proc/${p.pid}/clear_refs`, "5").catch(() => undefined);
    const status = await readFile(`/proc/${p.pid}/status`, "utf8").catch(() => "");
    kb += Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0);
  }
  return kb / 1024;
}

const { module: bombs } = await runnerImport(path.join(root, "tests/fixtures/pdfBombs.ts"));

const files = [
  ["million pages.pdf", hostile.millionPagePdf()],
  ["inflating text.pdf", hostile.flateTextBombPdf(400)],
  ["predictor, 400 MB.pdf", bombs.predictorBomb(400, 1, 10)],
  ["hexadecimal chain, 75 MB.pdf", bombs.hexChainBomb(75)],
  ["LZW, 1.2 GB.pdf", bombs.lzwBomb(1200)],
  ["RunLength, 400 MB.pdf", bombs.runLengthBomb(400)],
  ["60 MB string.pdf", bombs.longStringBomb(60)],
  ["form drawn 10,000 times.pdf", bombs.formBomb(10_000)],
  ["four pages sharing 150 MB.pdf", bombs.sharedStreamBomb(150)],
  ["gigabyte entry.docx", hostile.hugeEntryDocx()],
  ["600 chapters of 64 KB.epub", hostile.manyChapterEpub(600, 64)],
];

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
const cards = path.join(profile.root, "home/Documents/Pellory/canvases/My canvas/.pellory/cards");
try {
  await app.waitForPage();
  for (const [name, bytes] of files) {
    const title = name.replace(/\.\w+$/, "");
    const before = await webProcessMb(app.child.pid);
    await webProcessPeakMb(app.child.pid, true);
    let peak = before;
    const started = performance.now();
    // Dropped left of the centre: the view follows the card of the file before, which then
    // lies large in the middle and would take the drop as an attachment.
    await app.evalIn(
      "main",
      `const data = new DataTransfer();
      const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString("base64"))}), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], ${JSON.stringify(name)}));
      const stage = document.querySelector(".stage");
      const box = stage.getBoundingClientRect();
      stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
        cancelable: true, clientX: box.left + box.width / 4, clientY: box.top + box.height / 2 }));
      return null;`,
    );
    const reason = await harness.waitFor(
      `the failed card "${title}"`,
      async () => {
        peak = Math.max(peak, await webProcessMb(app.child.pid));
        for (const file of await readdir(cards).catch(() => [])) {
          const card = JSON.parse(await readFile(path.join(cards, file), "utf8"));
          if (card.title === title && card.estimate.kind === "failed") return card.estimate.reason;
        }
        return undefined;
      },
      120_000,
    );
    const seconds = (performance.now() - started) / 1000;
    const highWater = await webProcessPeakMb(app.child.pid);
    console.log(
      `${name} (${(bytes.length / 1024).toFixed(0)} KB): failed after ${seconds.toFixed(1)} s, ` +
        `web process ${before.toFixed(0)} MB before, peak +${(peak - before).toFixed(0)} MB ` +
        `polled, ${highWater.toFixed(0)} MB at most (VmHWM): ${reason}`,
    );
  }
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
