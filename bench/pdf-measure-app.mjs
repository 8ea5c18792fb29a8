// Measuring a long PDF in the real application under X (run it inside xvfb-run), against the
// floor a user has on the command line: `pdftotext` and a word count of the same file. The
// PDF, 300 pages of 300 words with an outline, is made at run time with Ghostscript. Each
// round starts the application afresh and then, in turn:
//   - the first drop: the file dropped on the empty canvas until its measured card is stored
//     (the copy into "Files", the measuring process started, the PDF module and its worker
//     loaded and warmed, the measuring, the cover and the autosave's 400 ms wait);
//   - the next drop: the same again beside it, once the measuring process is warm;
//   - the measuring alone: the application's PDF resolver called in the main window's page;
//   - the floor: `pdftotext book.pdf - | wc -w`.
// Prints the median and slowest of each and the ratios of the medians to the floor, the peak
// resident memory of the main window's web process and of the measuring processes (the web
// processes below the application that are not the main window's) over the drops, and, where
// the build measures documents in a process of its own, what starting one costs: a one-page
// PDF measured through the host by a new process, then by the warm one.
// --busy keeps every core busy meanwhile (stress-ng --cpu <cores>); --quick measures a
// 20-page PDF once. Exits non-zero when a measurement fails or counts other words.
// Run after the host build: node bench/pdf-measure-app.mjs [--quick] [--busy] [--rounds=5]
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./browser.mjs";
import { processTreeMemory } from "./process-tree.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: book } = await runnerImport(path.join(root, "tests/fixtures/bookPdf.ts"));
const { module: web } = await runnerImport(path.join(root, "tests/app/webProcesses.ts"));

const quick = process.argv.includes("--quick");
const busy = process.argv.includes("--busy");
const rounds = quick ? 1 : option("rounds", 5);
const pages = quick ? 20 : 300;
const words = pages * book.bookWordsPerPage;
/** Longest one measurement may take before the bench counts it as broken. */
const measureTimeoutMs = 600_000;
/** How often the card folder is read: finely enough for a road of about a second. */
const pollMs = 20;

const bytes = book.bookPdf(pages);
const folder = mkdtempSync(path.join(os.tmpdir(), "pellory-pdf-bench-"));
const file = path.join(folder, "book.pdf");
writeFileSync(file, bytes);

/** The floor: the seconds `pdftotext` and `wc -w` take over the file, and the words counted. */
function floor() {
  const started = performance.now();
  const out = execFileSync("sh", ["-c", 'pdftotext "$1" - | wc -w', "sh", file], {
    encoding: "utf8",
  });
  return { seconds: (performance.now() - started) / 1000, words: Number(out.trim()) };
}

let app;
let cards;
let mainWeb;

/** How often the process tree's memory is read while a drop is measured. */
const sampleMs = 100;
const peaks = { main: [], measuring: [] };

/**
 * Reads the resident memory of the web processes below the application until `stop`, and
 * keeps the highest of the main window's and of any other (a measuring process).
 */
function watchMemory() {
  const peak = { main: 0, measuring: 0 };
  let running = true;
  const done = (async () => {
    while (running) {
      for (const { pid, name, rssMb } of await processTreeMemory(app.child.pid)) {
        if (!name.startsWith("WebKitWebProces")) continue;
        const role = pid === mainWeb ? "main" : "measuring";
        peak[role] = Math.max(peak[role], rssMb);
      }
      await harness.sleep(sampleMs);
    }
  })();
  return async () => {
    running = false;
    await done;
    peaks.main.push(peak.main);
    peaks.measuring.push(peak.measuring);
  };
}

/** A fresh application on a fresh profile, with the book's bytes in its main page. */
async function startApp() {
  const profile = await harness.makeProfile();
  const started = await harness.RunningApp.start(profile);
  cards = path.join(harness.defaultDataFolder(profile), "canvases/My canvas/.pellory/cards");
  await started.waitForPage();
  mainWeb = await web.newWebProcess(started.child.pid, new Set(), "the main window");
  await started.evalIn(
    "main",
    `window.__benchPdf = ${JSON.stringify(Buffer.from(bytes).toString("base64"))}; return null;`,
  );
  return started;
}

async function stopApp() {
  if (!app) return;
  await app.stop();
  await harness.removeProfile(app.profile);
  app = undefined;
}

/** The stored card of the file at "Files/<name>" once it is measured (or failed). */
async function storedCard(name) {
  for (const entry of await readdir(cards).catch(() => [])) {
    const card = JSON.parse(await readFile(path.join(cards, entry), "utf8").catch(() => "{}"));
    if (card.source?.assetPath !== `Files/${name}`) continue;
    if (card.estimate?.kind === "derived" || card.estimate?.kind === "failed") return card;
  }
  return undefined;
}

/**
 * The whole road: the file dropped on the canvas until its measured card is stored. The first
 * is dropped in the middle of the empty canvas, the next near its bottom left corner, clear of
 * the card before (a file dropped on a card is attached to it).
 */
async function road(name, at) {
  const stopWatching = watchMemory();
  const started = performance.now();
  await app.evalIn(
    "main",
    `const bytes = Uint8Array.from(atob(window.__benchPdf), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], ${JSON.stringify(name)}));
    const stage = document.querySelector(".stage");
    const box = stage.getBoundingClientRect();
    stage.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true,
      cancelable: true, clientX: box.left + box.width * ${at.x}, clientY: box.top + box.height * ${at.y} }));
    return null;`,
  );
  let card;
  while (!(card = await storedCard(name))) {
    if (performance.now() - started > measureTimeoutMs) throw new Error(`no card of ${name}`);
    await harness.sleep(pollMs);
  }
  const seconds = (performance.now() - started) / 1000;
  await stopWatching();
  if (card.estimate.kind !== "derived") throw new Error(`${name} failed: ${card.estimate.reason}`);
  return { seconds, words: card.estimate.basis.count };
}

/** A one-page PDF of the data folder, measured through the host; nothing on a build without. */
async function measuredByHost(name) {
  const run = await app.evalIn(
    "main",
    `const internals = window.__PELLORY_INTERNALS__;
    const path = "canvases/My canvas/Files/" + ${JSON.stringify(name)};
    const started = performance.now();
    try {
      await internals.invoke("measure_document", { path, type: "pdf", what: "resolution" });
    } catch (error) {
      return { error: String(error && error.message) };
    }
    return { ms: performance.now() - started };`,
  );
  if (run.error?.startsWith("unknown command")) return undefined;
  if (run.error) throw new Error(`the host's measuring failed: ${run.error}`);
  return run.ms / 1000;
}

/**
 * What starting a measuring process costs: a small PDF measured by a new one (its warm ones
 * ended first) and then by the warm one.
 */
async function processStart() {
  for (const pid of (await web.webProcesses(app.child.pid)).keys()) {
    if (pid !== mainWeb) process.kill(pid, "SIGKILL");
  }
  await harness.waitFor("the measuring processes to go", async () =>
    (await web.webProcesses(app.child.pid)).size === 1 ? true : undefined,
  );
  const small = book.bookPdf(1);
  await app.evalIn(
    "main",
    `const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(small).toString("base64"))}),
      (c) => c.charCodeAt(0));
    await window.__PELLORY_INTERNALS__.invokeBytes("write_data_bytes", bytes,
      { path: (await window.__PELLORY_INTERNALS__.invoke("data_folder")).path +
        "/canvases/My canvas/Files/one page.pdf" });
    return null;`,
  );
  const cold = await measuredByHost("one page.pdf");
  if (cold === undefined) return undefined;
  return { cold, warm: await measuredByHost("one page.pdf") };
}

/**
 * The measuring alone, in the page: the resolver of the PDF module (found among the chunks the
 * page's scripts name), timed in the page and polled, so that a slow round outlasts no control
 * request.
 */
async function inPage() {
  await app.evalIn(
    "main",
    `const scripts = [...document.querySelectorAll("script[type=module], link[rel=modulepreload]")]
      .map((tag) => tag.src || tag.href);
    // The chunk that exports the resolver, found by following the chunks the page's scripts name.
    let module;
    const seen = new Set(scripts);
    const queue = [...scripts];
    while (queue.length > 0 && module === undefined && seen.size < 400) {
      const address = queue.shift();
      const text = await (await fetch(address)).text();
      if (/\\bas resolvePdf[,}]/.test(text)) { module = address; break; }
      for (const named of text.matchAll(/assets\\/[\\w-]+\\.js/g)) {
        const next = new URL("/" + named[0], address).href;
        if (!seen.has(next)) { seen.add(next); queue.push(next); }
      }
    }
    if (module === undefined) throw new Error("no chunk of the page exports the PDF resolver");
    window.__benchRun = undefined;
    const bytes = Uint8Array.from(atob(window.__benchPdf), (c) => c.charCodeAt(0));
    const started = performance.now();
    import(module)
      .then((pdf) => pdf.resolvePdf(bytes))
      .then((r) => (window.__benchRun = { ms: performance.now() - started, words: r.basis.count }),
        (error) => (window.__benchRun = { error: String(error && error.message) }));
    return null;`,
  );
  const run = await harness.waitFor(
    "the measuring in the page",
    async () => (await app.evalIn("main", "return window.__benchRun ?? null")) ?? undefined,
    measureTimeoutMs,
  );
  if (run.error) throw new Error(`the measuring failed: ${run.error}`);
  return { seconds: run.ms / 1000, words: run.words };
}

let stress;
const results = { first: [], next: [], page: [], floor: [] };
const starts = { cold: [], warm: [] };
const loadBefore = os.loadavg()[0];
try {
  if (busy) {
    const cores = os.cpus().length;
    stress = spawn("stress-ng", ["--cpu", String(cores), "--quiet"], {
      stdio: "ignore",
      detached: true,
    });
  }
  // Each round starts the application afresh, so that its first drop loads the PDF module and
  // warms a worker as a user's first PDF does.
  for (let round = 1; round <= rounds; round++) {
    app = await startApp();
    for (const [kind, run] of [
      ["first", () => road("book.pdf", { x: 0.5, y: 0.5 })],
      ["next", () => road("book 2.pdf", { x: 0.06, y: 0.86 })],
      ["page", inPage],
      ["floor", async () => floor()],
    ]) {
      const result = await run();
      if (result.words !== words) {
        throw new Error(`${kind} counted ${result.words} words where the book has ${words}`);
      }
      results[kind].push(result.seconds);
    }
    const start = await processStart();
    if (start) {
      starts.cold.push(start.cold);
      starts.warm.push(start.warm);
    }
    await stopApp();
  }
} finally {
  if (stress) process.kill(-stress.pid, "SIGTERM");
  await stopApp();
  rmSync(folder, { recursive: true, force: true });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const floorMedian = median(results.floor);
console.log(
  `a ${pages}-page PDF of ${words} words (${(bytes.length / 1024).toFixed(0)} KB), ` +
    `${busy ? `every core busy (stress-ng --cpu ${os.cpus().length}), ` : ""}` +
    `load average ${loadBefore.toFixed(1)} before the rounds, ` +
    `median / slowest of ${rounds} rounds:`,
);
for (const [kind, label] of [
  ["first", "first drop until its measured card is stored"],
  ["next", "next drop until its measured card is stored"],
  ["page", "measured in the page"],
  ["floor", "pdftotext | wc -w"],
]) {
  const list = results[kind];
  const ratio = kind === "floor" ? "" : `, ${(median(list) / floorMedian).toFixed(1)}× the floor`;
  console.log(
    `  ${label.padEnd(46)} ${median(list).toFixed(2)} s / ${Math.max(...list).toFixed(2)} s${ratio}`,
  );
}
for (const [role, label] of [
  ["main", "peak of the main window's web process"],
  ["measuring", "peak of the measuring processes"],
]) {
  const list = peaks[role];
  console.log(
    `  ${label.padEnd(46)} ${median(list).toFixed(0)} MB / ${Math.max(...list).toFixed(0)} MB resident`,
  );
}
if (starts.cold.length > 0) {
  for (const [kind, label] of [
    ["cold", "a one-page PDF by a new measuring process"],
    ["warm", "a one-page PDF by the warm one"],
  ]) {
    const list = starts[kind];
    console.log(
      `  ${label.padEnd(46)} ${median(list).toFixed(2)} s / ${Math.max(...list).toFixed(2)} s`,
    );
  }
}
