// Start-up of the real application under X (run it inside xvfb-run): from the moment the
// process is spawned to the page's first contentful paint (the web view's `paint` timing
// entry), to the page's start-up mark (`document.documentElement.dataset.ready`), and to a
// canvas whose cards are all loaded: the page's own mark of the first frame that draws the
// opened canvas whole, once that frame is painted (`pellory:canvas-shown`). Beside it, when
// the debug overlay first counts all N cards: the overlay is shown by a script that reaches
// the page only once the page's thread is free, so it sees the loaded canvas one or more
// frames late. The data folder is seeded before the start with a sample canvas written by the
// storage code. Prints the median over the runs, and the memory of every process of the last
// run once its canvas is loaded (resident and proportional sizes, the latter summing
// honestly). For the same card counts, the same build in headless Chromium on its browser
// store is reloaded on a seeded canvas, and the time from its navigation to the loaded canvas
// is printed beside the window's, with their ratio. Beside them, the floor: a bare WebKitGTK
// view with no application code (bench/bare-view.mjs), from its spawn to its page's first
// contentful paint, drawn as the application draws, and each loaded canvas's distance from
// it. The page's own start-up marks (its script's start, its views built, its store and
// canvas open) are printed from the spawn too, where the page sets them. With
// --base=<another build's pellory> that build is started the same way in the same run, its
// starts taking turns with this build's (which goes first alternates round by round, so that
// neither always starts on a machine the other just warmed), and this build's times are
// printed over its. Nothing passes or fails on a time.
// Run after `npm run build`, the host build and `cmake --build build --target
// pellory_bench_bare_view`: node bench/startup-app.mjs [--quick] [--runs=3] [--cards=1000,5000]
//   [--base=/path/to/old/pellory]
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { given, numbers, option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));
const { processTreeMemory } = await import("./process-tree.mjs");
const { bareViewBuilt, likeTheApplication, startBareView } = await import("./bare-view.mjs");
const { launchChromium, serveDist } = await import("./browser.mjs");
const { module: stored } = await runnerImport(path.join(root, "tests/browser/stored-files.ts"));

const runs = option("runs", 3, 1);
const cardCounts = numbers("cards", [1000, 5000]);
/** How long one watch of the page may take before the run is given up. */
const watchTimeoutMs = 120_000;
/** Memory is read this long after the load, once the first burst of work has settled. */
const settleBeforeMemoryMs = 2_000;
/** Another build of the application to start beside this one, if any. */
const basePath = given("base") === undefined ? undefined : path.resolve(given("base"));
if (basePath !== undefined && !existsSync(basePath)) {
  throw new Error(`--base: no program at ${basePath}`);
}

/**
 * Runs in the page as early as the control channel reaches it: notes when the start-up mark
 * appears and, for a seeded canvas, when the overlay first counts all its cards. The overlay
 * is shown and the stage nudged so that the canvas draws a frame with a fresh count. Times
 * are wall-clock milliseconds since the epoch, comparable with this process's Date.now().
 */
function watchScript(cards) {
  return `
    const now = () => performance.timeOrigin + performance.now();
    // Animation frames may wait for the first paint; a short timer does not.
    const frame = () => new Promise((done) => setTimeout(done, 2));
    let readyAt = null;
    const readyBefore = document.documentElement.dataset.ready === "1";
    const noteReady = () => {
      if (readyAt === null && document.documentElement.dataset.ready === "1") readyAt = now();
    };
    let hud;
    while (!(hud = document.querySelector(".hud"))) { noteReady(); await frame(); }
    hud.hidden = false;
    document.querySelector(".stage").style.width = "99.9%";
    const count = () => Number(/of (\\d+) cards/.exec(hud.textContent ?? "")?.[1] ?? -1);
    let loadedAt = null;
    if (${cards} > 0) {
      for (;;) {
        noteReady();
        if (count() === ${cards}) { loadedAt = now(); break; }
        await frame();
      }
    }
    while (readyAt === null) { noteReady(); await frame(); }
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    const marks = performance.getEntriesByType("mark")
      .filter((mark) => mark.name.startsWith("pellory:"))
      .map((mark) => [mark.name.slice("pellory:".length), performance.timeOrigin + mark.startTime]);
    return {
      paintAt: paint ? performance.timeOrigin + paint.startTime : null,
      readyAt, readyBefore, loadedAt, marks: Object.fromEntries(marks),
    };
  `;
}

/** Retries until the page of the app's origin answers (the first document may be a blank one). */
async function watchPage(app, cards) {
  await harness.waitFor("the page's origin", async () =>
    (await app.evalIn("main", "return location.protocol")) === "pellory:" ? true : undefined,
  );
  // The watch lasts until the canvas is loaded: longer than a control request's usual wait.
  // (The request fails by itself past that time, and leaves no timer behind to hold the end.)
  return app.control.request(
    { op: "eval", window: "main", js: watchScript(cards) },
    watchTimeoutMs,
  );
}

async function oneStart(cards, executable = harness.pelloryBin) {
  const profile = await harness.makeProfile();
  try {
    if (cards > 0) {
      const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
      await mkdir(dataFolder, { recursive: true });
      await seeding.seedDataFolder(dataFolder, cards);
    }
    const spawnedAt = Date.now();
    const app = await harness.RunningApp.start(profile, executable);
    try {
      const seen = await watchPage(app, cards);
      const since = (at) => (at === null ? null : at - spawnedAt);
      await harness.sleep(settleBeforeMemoryMs);
      return {
        memory: await processTreeMemory(app.child.pid),
        paint: since(seen.paintAt),
        // A watch that began after the start-up mark saw it, and perhaps the load, late.
        ready: seen.readyBefore ? null : since(seen.readyAt),
        shown: since(seen.marks?.["canvas-shown"] ?? null),
        loaded: seen.readyBefore ? null : since(seen.loadedAt),
        marks: Object.fromEntries(
          Object.entries(seen.marks ?? {}).map(([name, at]) => [name, since(at)]),
        ),
      };
    } finally {
      await app.stop();
    }
  } finally {
    await harness.removeProfile(profile);
  }
}

/** The bare view's first contentful paint, in milliseconds from its spawn. */
async function bareFirstPaint() {
  const spawnedAt = Date.now();
  const bare = startBareView({ width: 1280, height: 800 }, "", likeTheApplication());
  const paintScript = `
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    return paint ? performance.timeOrigin + paint.startTime : null;
  `;
  try {
    const paintedAt = await harness.waitFor("the bare view's first paint", async () => {
      const at = await bare.evaluate(paintScript).catch(() => null);
      return typeof at === "number" ? at : undefined;
    });
    return paintedAt - spawnedAt;
  } finally {
    bare.stop();
  }
}

function medianValue(values) {
  const known = values.filter((v) => v !== null).sort((a, b) => a - b);
  return known.length === 0 ? null : known[Math.floor(known.length / 2)];
}

function median(values) {
  const value = medianValue(values);
  return value === null ? "n/a" : `${value.toFixed(0)} ms`;
}

/** Chromium's reloads of a sample canvas of `cards`: milliseconds from navigation to loaded. */
async function chromiumReloads(browser, site, cards) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    const evaluate = (body) =>
      page.evaluate((script) => new Function(`return (async () => { ${script} })()`)(), body);
    // The first start seeds the sample canvas; opening it makes it the one every start opens.
    await page.goto(`${site.url}/?sample=${cards}`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1", undefined, {
      timeout: watchTimeoutMs,
    });
    await page.click(".switcher-button");
    await page.locator(".switcher-row", { hasText: "Sample" }).click();
    await evaluate(watchScript(cards));
    // The reloads open the canvas stored as the last opened, once it is stored.
    await stored.waitForStored(page, /"lastOpenedCanvasId": "Sample"/);
    const times = [];
    for (let run = 0; run < runs; run++) {
      await page.goto(site.url, { waitUntil: "commit" });
      const seen = await evaluate(
        `const origin = performance.timeOrigin; const seen = await (async () => { ${watchScript(cards)} })(); return { ...seen, origin };`,
      );
      times.push((seen.marks["canvas-shown"] ?? seen.loadedAt) - seen.origin);
    }
    return times;
  } finally {
    await context.close();
  }
}

const loadedMedians = new Map();
console.log(`Start-up of the real application, median of ${runs} runs (from process spawn):`);
if (basePath !== undefined) console.log(`  app: ${harness.pelloryBin}\n  base: ${basePath}`);
for (const cards of [0, ...cardCounts]) {
  const results = [];
  const baseResults = [];
  for (let run = 0; run < runs; run++) {
    if (basePath === undefined) {
      results.push(await oneStart(cards));
    } else if (run % 2 === 0) {
      results.push(await oneStart(cards));
      baseResults.push(await oneStart(cards, basePath));
    } else {
      baseResults.push(await oneStart(cards, basePath));
      results.push(await oneStart(cards));
    }
  }
  const what = cards === 0 ? "empty profile" : `${cards} cards`;
  const loaded = printStarts(what, cards, results);
  if (cards > 0) loadedMedians.set(cards, loaded);
  if (basePath === undefined) continue;
  printStarts(`base, ${what}`, cards, baseResults);
  printRatios(what, cards, results, baseResults);
}

/** One line of start-up times (and the page's marks and memory); answers the canvas's load. */
function printStarts(what, cards, results) {
  const line = [
    `  ${what.padEnd(14)}`,
    `first contentful paint ${median(results.map((r) => r.paint))}`,
    `ready mark ${median(results.map((r) => r.ready))}`,
  ];
  const shown = medianValue(results.map((r) => r.shown));
  if (cards > 0) {
    line.push(
      `canvas loaded ${median([shown])}`,
      `overlay saw all cards ${median(results.map((r) => r.loaded))}`,
    );
  }
  console.log(line.join("  "));
  printMarks(results);
  printMemory(results[results.length - 1].memory);
  return shown;
}

/** This build's median times over the base's. */
function printRatios(what, cards, results, baseResults) {
  const ratio = (pick) => {
    const mine = medianValue(results.map(pick));
    const theirs = medianValue(baseResults.map(pick));
    return mine !== null && theirs ? `${(mine / theirs).toFixed(2)}×` : "n/a";
  };
  const line = [
    `  ${`app / base, ${what}`.padEnd(14)}`,
    `first contentful paint ${ratio((r) => r.paint)}`,
    `ready mark ${ratio((r) => r.ready)}`,
  ];
  if (cards > 0) line.push(`canvas loaded ${ratio((r) => r.shown)}`);
  console.log(line.join("  "));
}

let bareMedian = null;
if (bareViewBuilt()) {
  const paints = [];
  for (let run = 0; run < runs; run++) paints.push(await bareFirstPaint());
  bareMedian = medianValue(paints);
  console.log(`  ${"bare view".padEnd(14)}first contentful paint ${median([bareMedian])}`);
  for (const [cards, loaded] of loadedMedians) {
    if (loaded === null || bareMedian === null) continue;
    const past = Math.round(loaded - bareMedian);
    console.log(
      `  ${`${cards} cards`.padEnd(14)}canvas loaded ${past >= 0 ? "+" : ""}${past} ms past the bare view's first paint`,
    );
  }
} else {
  console.log("  bare view     not built (cmake --build build --target pellory_bench_bare_view)");
}

const site = await serveDist();
const browser = await launchChromium();
try {
  console.log(`Chromium reloading the same canvas, median of ${runs} (from navigation):`);
  for (const cards of cardCounts) {
    const reload = medianValue(await chromiumReloads(browser, site, cards));
    const window = loadedMedians.get(cards);
    const ratio = (of) => (reload && of ? `${(of / reload).toFixed(2)}×` : "n/a");
    console.log(
      `  ${`${cards} cards`.padEnd(14)}canvas loaded ${median([reload])}  window / Chromium ${ratio(window)}  bare view's first paint / Chromium ${ratio(bareMedian)}`,
    );
  }
} finally {
  await browser.close();
  await site.close();
}

/** The page's own start-up marks, each the median of its times from the spawn. */
function printMarks(results) {
  const names = [...new Set(results.flatMap((r) => Object.keys(r.marks)))];
  if (names.length === 0) return;
  const marks = names.map((name) => `${name} ${median(results.map((r) => r.marks[name] ?? null))}`);
  console.log(`    page marks: ${marks.join("  ")}`);
}

function printMemory(processes) {
  const mb = (value) => `${value.toFixed(0)} MB`;
  for (const { name, rssMb, pssMb } of processes) {
    console.log(
      `    ${name.padEnd(22)} resident ${mb(rssMb).padStart(7)}  proportional ${mb(pssMb)}`,
    );
  }
  const total = processes.reduce((sum, { pssMb }) => sum + pssMb, 0);
  console.log(`    ${"all processes".padEnd(22)} proportional ${mb(total)}`);
}
