// Documents dropped into the real application and read in its reader under X (run it inside
// tests/with-display.sh), this build beside another (--base=<its pellory>) in the same run,
// round by round in turns, each document in a fresh application on a new profile at its
// default 1280 × 800 window. The documents are honest ones made at run time: a 300-page book
// PDF of text, a PDF of 24 sheets scanned at 600 dpi, a 500-page EPUB book and a 300-page Word
// manuscript. For each, with real X input throughout:
//   - the first drop: dragged from a stand-in file manager onto the empty canvas, from the
//     moment the drag begins until the card, measured, is stored;
//   - for the PDFs and the book, the card double-clicked until page 1 is shown (its picture and
//     text layer in place, or the book's first chapter set), timed in the page from the
//     double-click to the frame that shows it;
//   - 50 pages turned: PageDown until the page line says 50 pages on, each press timed from
//     the key to the frame where the scroll has come to rest with every page in view drawn;
//     the book read in pages (its switch clicked) and Right pressed 50 times, each timed from
//     the key to the frame where the spread has come to rest;
//   - the main window's web process's peak resident memory over the round, and the peak of the
//     other web processes together (where documents are measured and read outside the window).
// What is waited for are facts of the page both builds share (`.pdf-page canvas`, `.pdf-text
// span`, `.reader-page-line`, `.book-chapter`, the strip of a book's pages), so that an older
// build with the reader in its window is timed the same way. Prints the medians over the rounds
// and, with a base, the ratios this / base; with the load average of the machine.
// --busy keeps every core busy meanwhile (stress-ng --cpu <cores>); --quick reads small
// documents once, turning 5 pages (how `make test` keeps it working).
// Run after the host build:
//   tests/with-display.sh node bench/reader-app.mjs [--quick] [--busy] [--rounds=3]
//     [--base=/path/to/old/pellory] [--turns=50] [--documents=pdf,scan,book,docx]
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { given, option, quick } from "./options.mjs";
import { processTreeMemory } from "./process-tree.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const load = (file) => runnerImport(path.join(root, file)).then(({ module }) => module);
const harness = await load("tests/app/harness.ts");
const drops = await load("tests/app/fileDrops.ts");
const web = await load("tests/app/webProcesses.ts");
const bookPdf = await load("tests/fixtures/bookPdf.ts");
const documents = await load("tests/fixtures/documents.ts");
const hostile = await load("tests/fixtures/hostileFiles.ts");
const scans = await load("tests/fixtures/scannedPdf.ts");

const rounds = option("rounds", 3, 1);
const turns = option("turns", 50, 5);
const busy = process.argv.includes("--busy");
const basePath = given("base");
const chosen = (given("documents") ?? "pdf,scan,book,docx").split(",");

/** Longest a drop's measuring, or a page shown, may take before the bench counts it broken. */
const measureTimeoutMs = 600_000;
const shownTimeoutMs = 120_000;
/** How often the card folder and the page are asked, finely enough for roads of a second. */
const pollMs = 20;
/** How often the web processes' memory is read. */
const sampleMs = 200;
/**
 * Frames a scroll must keep still to have come to rest: a key's scroll glides over several
 * frames, and a frame between two of its steps may repeat the last place once.
 */
const restFrames = 2;

/** The documents: how each is made, read and checked. */
const catalogue = {
  pdf: {
    label: `${quick ? 20 : 300}-page PDF of text`,
    name: "book.pdf",
    reader: "pdf",
    text: true,
    make: async () => bookPdf.bookPdf(quick ? 20 : 300),
  },
  scan: {
    label: `PDF of ${quick ? 6 : 24} sheets scanned at ${quick ? 150 : scans.scanDpi} dpi`,
    name: "scan.pdf",
    reader: "pdf",
    text: false,
    make: () => scans.scannedPdf(quick ? 6 : 24, quick ? 150 : scans.scanDpi),
  },
  book: {
    // 50 chapters of 3,000 words: 150,000 words, some 500 pages of a printed book.
    label: `${quick ? 50 : 500}-page EPUB book`,
    name: "book.epub",
    reader: "book",
    make: async () =>
      documents.makeEpub({
        title: "A Long Book",
        chapters: Array.from({ length: quick ? 5 : 50 }, (_, c) => ({
          title: `Chapter ${c + 1}`,
          paragraphs: documents.paragraphs(30, 100, `Chapter ${c + 1}, line`),
        })),
      }),
  },
  docx: {
    label: `${quick ? 20 : 300}-page Word manuscript`,
    name: "manuscript.docx",
    reader: null,
    make: async () => hostile.bookLengthDocx(quick ? 20 : 300),
  },
};
const unknown = chosen.filter((key) => !(key in catalogue));
if (unknown.length > 0) throw new Error(`no document called ${unknown.join(", ")}`);

const builds = [{ label: "this", bin: harness.pelloryBin }];
if (basePath !== undefined) {
  const bin = path.resolve(basePath);
  if (!existsSync(bin)) throw new Error(`--base: no program at ${bin}`);
  builds.push({ label: "base", bin });
}

// --- The page's facts, shared by both builds ---------------------------------------------------

/** Script text: whether page 1 of a PDF is shown, its picture drawn and its text laid. */
const pdfFirstShown = (text) => `() => {
  const slot = document.querySelector(".pdf-page");
  if (!slot || !slot.querySelector("canvas")) return false;
  const layer = slot.querySelector(".pdf-text");
  return !!layer && (${!text} || layer.querySelector("span") !== null);
}`;

/** Script text: whether the book's first chapter is set in the reader. */
const bookFirstShown = `() => {
  const chapter = document.querySelector(".book-view .book-chapter");
  return !!chapter && chapter.offsetHeight > 0 && chapter.querySelector("p") !== null;
}`;

/** The reader's scrolling box around the PDF's pages (the test of the reader finds it so). */
const pdfScroller = `const pdfScroller = () => {
  let box = document.querySelector(".pdf-view")?.parentElement;
  while (box && getComputedStyle(box).overflowY === "visible") box = box.parentElement;
  return box;
};`;

/**
 * Runs in the page before the double-click: notes when the double-click arrives and the first
 * frame after it in which `shown` holds.
 */
function openWatch(shown) {
  return `const watch = { clickAt: null, shownAt: null };
    window.__benchOpen = watch;
    const shown = ${shown};
    window.addEventListener("dblclick", () => { watch.clickAt ??= performance.now(); },
      { capture: true });
    const frame = () => {
      if (window.__benchOpen !== watch) return;
      if (watch.clickAt !== null && shown()) { watch.shownAt = performance.now(); return; }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    return null;`;
}

/**
 * Runs in the page before a PageDown: notes when the key arrives and the first frame after it
 * where the scroll, moved, has kept still for `restFrames` frames with every page in view
 * drawn (and its text laid, for a PDF of text).
 */
function pdfTurnWatch(text) {
  return `${pdfScroller}
    const scroller = pdfScroller();
    const watch = { keyAt: null, movedAt: null, restAt: null, doneAt: null };
    window.__benchTurn = watch;
    const from = scroller.scrollTop;
    let last = NaN;
    let still = 0;
    const drawnInView = () => {
      const view = scroller.getBoundingClientRect();
      for (const slot of document.querySelectorAll(".pdf-page")) {
        const box = slot.getBoundingClientRect();
        if (box.bottom <= view.top || box.top >= view.bottom) continue;
        if (!slot.querySelector("canvas")) return false;
        const layer = slot.querySelector(".pdf-text");
        if (!layer || (${text} && layer.querySelector("span") === null)) return false;
      }
      return true;
    };
    window.addEventListener("keydown", () => { watch.keyAt ??= performance.now(); },
      { capture: true, once: true });
    const frame = () => {
      if (window.__benchTurn !== watch) return;
      if (watch.keyAt !== null) {
        const top = scroller.scrollTop;
        still = top === last ? still + 1 : 0;
        last = top;
        if (top !== from) watch.movedAt ??= performance.now();
        if (top !== from && still >= ${restFrames}) watch.restAt ??= performance.now();
        if (top !== from && still >= ${restFrames} && drawnInView()) {
          watch.doneAt = performance.now();
          return;
        }
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    return null;`;
}

/**
 * Runs in the page before a Right in the book's pages: notes when the key arrives and the first
 * frame after it where the strip shows another spread or chapter, set and at rest.
 */
const bookTurnWatch = `const strip = document.querySelector(".book-strip");
  const watch = { keyAt: null, doneAt: null };
  window.__benchTurn = watch;
  const chapterOf = () => strip.querySelector(".book-chapter");
  const fromChapter = chapterOf();
  const fromShift = strip.style.transform;
  window.addEventListener("keydown", () => { watch.keyAt ??= performance.now(); },
    { capture: true, once: true });
  const frame = () => {
    if (window.__benchTurn !== watch) return;
    if (watch.keyAt !== null) {
      const chapter = chapterOf();
      const moved = chapter !== fromChapter || strip.style.transform !== fromShift;
      const set = chapter !== null && chapter.querySelector("p") !== null;
      if (moved && set && strip.getAnimations().length === 0) {
        watch.doneAt = performance.now();
        return;
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return null;`;

/** Whether the book is shown in pages, its chapter set and its strip at rest. */
const bookPagedShown = `const strip = document.querySelector(".book-view.is-paged .book-strip");
  return !!strip && strip.querySelector(".book-chapter p") !== null &&
    strip.getAnimations().length === 0;`;

/** The page and the pages the PDF's page line gives ("p. 12 of 300"), or zeros. */
const pdfPageLine = `const line = document.querySelector(".reader-page-line")?.textContent ?? "";
  const [, page, pages] = /p\\. (\\d+) of (\\d+)/.exec(line) ?? [];
  return { page: Number(page ?? 0), pages: Number(pages ?? 0) };`;

// --- One document in one fresh application -----------------------------------------------------

/** A poll of `probe` in the page every `pollMs` until it gives a value other than null. */
function untilPage(app, what, probe, timeoutMs = shownTimeoutMs) {
  const deadline = Date.now() + timeoutMs;
  return (async () => {
    for (;;) {
      const value = await app.evalIn("main", probe);
      if (value !== null && value !== undefined && value !== false) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await harness.sleep(pollMs);
    }
  })();
}

/** The highest resident memory of the web processes other than the main window's, summed. */
function watchOthers(app, mainWeb) {
  let peak = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      let sum = 0;
      for (const { pid, name, rssMb } of await processTreeMemory(app.child.pid)) {
        if (pid !== mainWeb && name.startsWith("WebKitWebProces")) sum += rssMb;
      }
      peak = Math.max(peak, sum);
      await harness.sleep(sampleMs);
    }
  })();
  return async () => {
    running = false;
    await done;
    return peak;
  };
}

/** The main window's web process's peak resident memory so far (the kernel keeps it), in MB. */
async function peakResidentMb(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/^VmHWM:\s+(\d+) kB/m.exec(status)?.[1] ?? 0) / 1024;
}

/** The stored card of the dropped file once it is measured (or failed). */
async function storedCard(cards, name) {
  for (const entry of await readdir(cards).catch(() => [])) {
    const card = JSON.parse(await readFile(path.join(cards, entry), "utf8").catch(() => "{}"));
    const named = card.source?.originalName === name || card.source?.assetPath === `Files/${name}`;
    if (!named) continue;
    if (card.estimate?.kind === "derived" || card.estimate?.kind === "failed") return card;
  }
  return undefined;
}

/** Where the card lies on the screen: its close-up face, else the middle of the stage. */
async function cardPoint(app) {
  return app.evalIn(
    "main",
    `const card = document.querySelector(".near-card");
     const box = (card ?? document.querySelector(".stage")).getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
  );
}

/** The drop: from the drag's start until the measured card is stored. */
async function firstDrop(app, file, name, cards) {
  const stage = await drops.stageBox(app);
  const at = {
    x: Math.round(stage.left + stage.width / 2),
    y: Math.round(stage.top + stage.height / 2),
  };
  let begunAt = 0;
  const dragEnded = await drops.dragFiles(app, [file], at, {
    atRelease: true,
    begun: () => (begunAt = performance.now()),
  });
  let card;
  while (!(card = await storedCard(cards, name))) {
    if (performance.now() - begunAt > measureTimeoutMs) throw new Error(`no card of ${name}`);
    await harness.sleep(pollMs);
  }
  const seconds = (performance.now() - begunAt) / 1000;
  await dragEnded();
  if (card.estimate.kind !== "derived") throw new Error(`${name} failed: ${card.estimate.reason}`);
  const { measure, count } = card.estimate.basis;
  return { seconds, basis: `${count} ${measure}` };
}

/** The card double-clicked with the pointer resting on it, until page 1 is shown. */
async function openReader(app, xWindow, document) {
  const point = await cardPoint(app);
  await app.movePointer(xWindow, point);
  const shown = document.reader === "pdf" ? pdfFirstShown(document.text) : bookFirstShown;
  await app.evalIn("main", openWatch(shown));
  await harness.xdotool("click", "--repeat", "2", "--delay", "80", "1");
  const watch = await untilPage(
    app,
    "page 1 shown",
    "const w = window.__benchOpen; return w.shownAt === null ? null : w;",
  );
  return (watch.shownAt - watch.clickAt) / 1000;
}

/**
 * One key pressed and waited for until its turn is drawn: answers its seconds, and, where the
 * view scrolls, the seconds until the scroll came to rest.
 */
async function turn(app, xWindow, watch, key) {
  await app.evalIn("main", watch);
  await harness.pressKeys(xWindow, key);
  const done = await untilPage(
    app,
    `the turn by ${key} drawn`,
    "const w = window.__benchTurn; return w.doneAt === null ? null : w;",
  );
  const since = (at) => (at === null || at === undefined ? undefined : (at - done.keyAt) / 1000);
  return { seconds: since(done.doneAt), rest: since(done.restAt) };
}

/**
 * PageDown until the page line is `turns` pages on (or at the last page of a shorter
 * document); answers each press's figures.
 */
async function turnPdfPages(app, xWindow, document) {
  const times = [];
  const first = await app.evalIn("main", pdfPageLine);
  const last = Math.min(first.page + turns, first.pages);
  for (let at = first.page; at < last; at = (await app.evalIn("main", pdfPageLine)).page) {
    times.push(await turn(app, xWindow, pdfTurnWatch(document.text), "Page_Down"));
  }
  return times;
}

/** The book read in pages (its switch clicked), then Right `turns` times. */
async function turnBookPages(app, xWindow) {
  const key = await app.evalIn(
    "main",
    `const key = document.querySelector('button[aria-label^="Read in pages"], button[title^="Read in pages"]');
     const box = key.getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
  );
  await app.movePointer(xWindow, key);
  await app.click(key);
  await untilPage(app, "the book in pages", bookPagedShown);
  const times = [];
  for (let i = 0; i < turns; i++) times.push(await turn(app, xWindow, bookTurnWatch, "Right"));
  return times;
}

/** One document in a fresh application of one build: its figures. */
async function readOnce(build, document, file) {
  const profile = await harness.makeProfile();
  let app;
  let stopOthers;
  try {
    app = await harness.RunningApp.start(profile, build.bin);
    await app.waitForPage();
    const xWindow = await app.xWindow();
    const mainWeb = await web.newWebProcess(app.child.pid, new Set(), "the main window");
    stopOthers = watchOthers(app, mainWeb);
    const cards = path.join(
      harness.defaultDataFolder(profile),
      "canvases/My canvas/.pellory/cards",
    );
    const figures = await firstDrop(app, file, document.name, cards);
    if (document.reader !== null) {
      figures.open = await openReader(app, xWindow, document);
      const turned =
        document.reader === "pdf"
          ? await turnPdfPages(app, xWindow, document)
          : await turnBookPages(app, xWindow);
      figures.turns = turned.map((one) => one.seconds);
      figures.rests = turned.map((one) => one.rest).filter((rest) => rest !== undefined);
    }
    figures.mainMb = await peakResidentMb(mainWeb);
    figures.othersMb = await stopOthers();
    stopOthers = undefined;
    return figures;
  } finally {
    await stopOthers?.();
    await app?.stop();
    await harness.removeProfile(profile);
  }
}

// --- The rounds ------------------------------------------------------------------------------------

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const quantile = (list, q) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

let stress;
const folder = await mkdtemp(path.join(os.tmpdir(), "pellory-reader-bench-"));
/** By document, by build: each round's figures. */
const results = new Map();
const loadBefore = os.loadavg()[0];
try {
  const files = new Map();
  for (const key of chosen) {
    const document = catalogue[key];
    const file = path.join(folder, document.name);
    await writeFile(file, await document.make());
    files.set(key, file);
    results.set(key, new Map(builds.map((build) => [build.label, []])));
  }
  if (busy) {
    stress = spawn("stress-ng", ["--cpu", String(os.cpus().length), "--quiet"], {
      stdio: "ignore",
      detached: true,
    });
  }
  for (let round = 0; round < rounds; round++) {
    // The builds take turns at going first, so that neither always meets the machine as the
    // other left it.
    const order = round % 2 === 0 ? builds : [...builds].reverse();
    for (const key of chosen) {
      for (const build of order) {
        const figures = await readOnce(build, catalogue[key], files.get(key));
        results.get(key).get(build.label).push(figures);
        console.log(`  round ${round + 1}, ${key}, ${build.label}: ${roundLine(figures)}`);
      }
    }
  }
} finally {
  if (stress?.pid !== undefined) process.kill(-stress.pid, "SIGTERM");
  await rm(folder, { recursive: true, force: true });
}

function roundLine(figures) {
  const parts = [`drop ${figures.seconds.toFixed(2)} s (${figures.basis})`];
  if (figures.open !== undefined) {
    parts.push(`page 1 ${figures.open.toFixed(2)} s`);
    const ms = (list) => `${(median(list) * 1000).toFixed(0)} ms`;
    const rest = figures.rests.length > 0 ? ` (scroll at rest after ${ms(figures.rests)})` : "";
    parts.push(`${figures.turns.length} presses, median ${ms(figures.turns)}${rest}`);
  }
  parts.push(`main ${figures.mainMb.toFixed(0)} MB, others ${figures.othersMb.toFixed(0)} MB`);
  return parts.join(", ");
}

// --- The figures -----------------------------------------------------------------------------------

/** Each measure printed: its label, its unit and how it is read from one round's figures. */
const measures = [
  ["first drop until its measured card is stored", "s", (f) => f.seconds],
  ["double-click until page 1 is shown", "s", (f) => f.open],
  ["a key press until drawn, median", "ms", (f) => f.turns && median(f.turns) * 1000],
  [
    "a key press until drawn, 90th percentile",
    "ms",
    (f) => f.turns && quantile(f.turns, 0.9) * 1000,
  ],
  ["a key press until drawn, slowest", "ms", (f) => f.turns && Math.max(...f.turns) * 1000],
  [
    "its scroll at rest, median",
    "ms",
    (f) => (f.rests?.length ? median(f.rests) * 1000 : undefined),
  ],
  [
    `${turns} pages turned, the presses in all`,
    "s",
    (f) => f.turns && f.turns.reduce((a, b) => a + b, 0),
  ],
  ["key presses to turn them", "", (f) => f.turns?.length],
  ["peak of the main window's web process", "MB", (f) => f.mainMb],
  ["peak of the other web processes", "MB", (f) => f.othersMb],
];

const loadAfter = os.loadavg()[0];
console.log(
  `\nMedians of ${rounds} round(s) each, ${builds.length > 1 ? "the builds in turns, " : ""}` +
    `${os.cpus().length} cores, load average ${loadBefore.toFixed(1)} before and ` +
    `${loadAfter.toFixed(1)} after${busy ? `, every core busy (stress-ng --cpu ${os.cpus().length})` : ""}:`,
);
for (const build of builds) console.log(`  ${build.label}: ${build.bin}`);
const header = ["", "this", ...(builds.length > 1 ? ["base", "this/base"] : [])];
for (const key of chosen) {
  const byBuild = results.get(key);
  console.log(`\n${catalogue[key].label} (${byBuild.get("this")[0]?.basis ?? "?"})`);
  console.log(
    `  ${"".padEnd(46)}${header
      .slice(1)
      .map((h) => h.padStart(11))
      .join("")}`,
  );
  for (const [label, unit, read] of measures) {
    const values = builds.map((build) => {
      const list = byBuild
        .get(build.label)
        .map(read)
        .filter((v) => v !== undefined);
      return list.length === 0 ? undefined : median(list);
    });
    if (values[0] === undefined) continue;
    const shown = values.map((v) =>
      (v === undefined ? "n/a" : `${v.toFixed(unit === "s" ? 2 : 0)} ${unit}`.trim()).padStart(11),
    );
    if (values.length > 1) {
      const ratio = values[1] > 0 ? (values[0] / values[1]).toFixed(2) : "n/a";
      shown.push(ratio.padStart(11));
    }
    console.log(`  ${label.padEnd(46)}${shown.join("")}`);
  }
  if (builds.length > 1) {
    const bases = new Set(builds.map((build) => byBuild.get(build.label)[0]?.basis));
    if (bases.size > 1)
      console.log(`  (the builds measured it differently: ${[...bases].join(" / ")})`);
  }
}
