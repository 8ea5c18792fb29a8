// Frame pacing of the real window under X input, beside its floor and Chromium. Three targets
// are measured back to back in one run, so that a busy machine weighs on all of them alike:
// - the bare view: a WebKitGTK window with no application code (bench/bare-view.cpp) over a
//   page that pans and zooms a window-filling canvas (bench/bare-view.html);
// - the application: the real executable on a data folder seeded with N sample cards;
// - Chromium: the same build of the page in headless Chromium on its browser store.
// For each, the page notes the gap between animation frames while the canvas sits still,
// while a middle-button drag pans it and while wheel clicks zoom it (X input from xdotool for
// the two windows, Playwright's input for Chromium). Prints the median, 95th percentile and
// largest gap per case and how many gaps missed a frame, and the real window's 95th percentile
// over the bare view's and over Chromium's. For the two windows it also prints the CPU time per
// frame of the host process and of the web process: steadier from run to run than the gaps,
// which a busy machine stretches.
// The page's script runs slower until the engine has compiled it well: --warmup=S moves the
// view S seconds before each measured pan and zoom. With --base=<another build's pellory> that
// build's window is measured the same way after this one's, and this window's 95th percentile
// is printed over it too. Nothing passes or fails on a time.
// The bare view draws as the application does: without compositing on a machine with no GPU
// (no /dev/dri render node).
// Run inside Xvfb after the builds and `cmake --build build --target pellory_bench_bare_view`:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" node bench/frames-app.mjs \
//     [--quick] [--cards=1000,5000,20000] [--seconds=5] [--pointer=default|svg|png]
//     [--targets=bare,window,chromium] [--warmup=0] [--base=/path/to/old/pellory]
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { likeTheApplication, startBareView } from "./bare-view.mjs";
import { launchChromium, serveDist } from "./browser.mjs";
import { given, quick } from "./options.mjs";
import { processTreeCpu } from "./process-tree.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

const argument = (name, full, quickValue = full) => given(name) ?? (quick ? quickValue : full);

/** --cards= with no counts measures the bare view alone. */
const cardsArgument = argument("cards", "1000,5000,20000", "1000");
const cardCounts = cardsArgument === "" ? [] : cardsArgument.split(",").map(Number);
const seconds = Number(argument("seconds", "5", "1"));
/** Seconds of the same motion, unmeasured, before each measured pan and zoom. */
const warmupSeconds = Number(argument("warmup", "0"));
/** The bare view's pointer: "default", "svg" (the image as drawn by the app) or "png". */
const barePointer = argument("pointer", "default");
/** Which of "bare", "window" and "chromium" to measure. */
const targets = new Set(argument("targets", "bare,window,chromium").split(","));
if (!cardCounts.every((n) => n > 0) || !(seconds > 0) || !(warmupSeconds >= 0)) {
  throw new Error("cards and seconds must be positive, warmup at least 0");
}
/** Another build of the application whose window is measured beside this one's, if any. */
const basePath = given("base") === undefined ? undefined : path.resolve(given("base"));
if (basePath !== undefined && !existsSync(basePath)) {
  throw new Error(`--base: no program at ${basePath}`);
}
const size = { width: 1280, height: 800 };
/** Time a page may take to load all its cards before the run is given up. */
const loadTimeoutMs = 180_000;
/** A pan moves the pointer this far every step, back and forth, so the view stays put. */
const panStepPx = 4;
const panStepsEachWay = 60;
/** Wheel clicks come this often, ten inwards then ten outwards. */
const wheelEveryMs = 25;
const wheelBurst = 10;
/** Pointer moves come about this often, as a mouse reports them. */
const moveEveryMs = 8;

/**
 * Installed in every page: notes each animation frame's time from start() to stop() and
 * answers the gaps between them.
 */
const gapMeter = `
  if (!window.__gapMeter) {
    let times = null;
    /* Each start begins a new chain of frames; a chain from an earlier start ends itself. */
    let run = 0;
    const chain = (mine) => (at) => {
      if (mine !== run || times === null) return;
      times.push(at);
      requestAnimationFrame(chain(mine));
    };
    window.__gapMeter = {
      start() { times = []; run += 1; requestAnimationFrame(chain(run)); },
      stop() {
        const gaps = [];
        for (let i = 1; i < (times ?? []).length; i++) gaps.push(times[i] - times[i - 1]);
        times = null;
        return gaps;
      },
    };
  }
`;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

/**
 * A gap this long missed at least one frame of a 60 Hz screen: counted, a stall that comes once
 * a second shows, where a percentile hides it among sixty frames.
 */
const stallMs = 33;

function summary(gaps) {
  const sorted = [...gaps].sort((a, b) => a - b);
  if (sorted.length === 0) return { frames: 0, p50: NaN, p95: NaN, max: NaN, stalls: 0 };
  return {
    frames: sorted.length,
    p50: quantile(sorted, 0.5),
    p95: quantile(sorted, 0.95),
    max: sorted[sorted.length - 1],
    stalls: sorted.filter((gap) => gap >= stallMs).length,
  };
}

/** xdotool commands for a middle-button drag back and forth over the window's centre. */
function panCommands(windowId, forSeconds) {
  const args = ["mousemove", "--window", windowId, String(size.width / 2), String(size.height / 2)];
  args.push("mousedown", "2");
  const steps = Math.round((forSeconds * 1000) / moveEveryMs);
  for (let i = 0; i < steps; i++) {
    const forwards = Math.floor(i / panStepsEachWay) % 2 === 0;
    const dx = forwards ? panStepPx : -panStepPx;
    args.push("mousemove_relative", "--", String(dx), String(dx / 2), "sleep", "0.008");
  }
  args.push("mouseup", "2");
  return args;
}

/** xdotool commands for bursts of wheel clicks in and out over the window's centre. */
function zoomCommands(windowId, forSeconds) {
  const args = ["mousemove", "--window", windowId, String(size.width / 2), String(size.height / 2)];
  const clicks = Math.round((forSeconds * 1000) / wheelEveryMs);
  for (let i = 0; i < clicks; i++) {
    const inwards = Math.floor(i / wheelBurst) % 2 === 0;
    args.push("click", inwards ? "4" : "5", "sleep", String(wheelEveryMs / 1000));
  }
  return args;
}

/** CPU ms of the host process (`root`) and of its web processes, so far. */
async function cpuUsed(root) {
  const used = { host: 0, web: 0 };
  for (const { pid, name, cpuMs } of await processTreeCpu(root)) {
    if (pid === root) used.host += cpuMs;
    else if (name.startsWith("WebKitWebProc")) used.web += cpuMs;
  }
  return used;
}

/**
 * Idle, pan and zoom on one target: `evaluate` runs a function body in its page, `drive` moves
 * it for the motion and seconds given; with the host's `pid`, the CPU time per frame is noted.
 */
async function measureTarget(evaluate, drive, pid) {
  await evaluate(gapMeter);
  const cases = {};
  for (const motion of ["idle", "pan", "zoom"]) {
    if (motion !== "idle" && warmupSeconds > 0) await drive(motion, warmupSeconds);
    await evaluate("window.__gapMeter.start()");
    const before = pid === undefined ? undefined : await cpuUsed(pid);
    await drive(motion, seconds);
    const after = pid === undefined ? undefined : await cpuUsed(pid);
    const gaps = summary(await evaluate("return window.__gapMeter.stop()"));
    const perFrame = (key) =>
      before === undefined || gaps.frames === 0 ? NaN : (after[key] - before[key]) / gaps.frames;
    cases[motion] = { ...gaps, hostCpu: perFrame("host"), webCpu: perFrame("web") };
  }
  return cases;
}

function xDrive(windowId) {
  return async (motion, forSeconds) => {
    if (motion === "idle") return sleep(forSeconds * 1000);
    const commands =
      motion === "pan" ? panCommands(windowId, forSeconds) : zoomCommands(windowId, forSeconds);
    await harness.xdotool(...commands);
  };
}

async function placeWindow(windowId) {
  await harness.xdotool("windowsize", windowId, String(size.width), String(size.height));
  await harness.xdotool("windowmove", windowId, "0", "0");
  await harness.xdotool("windowactivate", "--sync", windowId).catch(() => undefined);
  await sleep(500);
}

/** The bare view: its page's scripts run through the program's standard input. */
async function measureBare() {
  const { child, evaluate, stop } = startBareView(
    size,
    `?pointer=${barePointer}`,
    likeTheApplication(),
  );
  try {
    await harness.waitFor("the bare page", async () =>
      (await evaluate("return document.documentElement.dataset.ready ?? null")) === "1"
        ? true
        : undefined,
    );
    const ids = await harness.waitFor("the bare window", async () => {
      const found = await harness
        .xdotool("search", "--onlyvisible", "--pid", String(child.pid), "--name", "^Bare view$")
        .catch(() => "");
      return found.split("\n").find((id) => id !== "") || undefined;
    });
    await placeWindow(ids);
    return await measureTarget(evaluate, xDrive(ids), child.pid);
  } finally {
    stop();
  }
}

/** The page's mark of the end of its start-up. */
const readyScript = "return document.documentElement.dataset.ready ?? null";

/** Shows the overlay until it counts every card, then hides it again. */
function loadedScript(cards) {
  return `
    const hud = document.querySelector(".hud");
    if (!hud) return false;
    hud.hidden = false;
    const stage = document.querySelector(".stage");
    stage.style.width = stage.style.width === "99.9%" ? "" : "99.9%";
    await new Promise((done) => setTimeout(done, 50));
    const loaded = (hud.textContent ?? "").includes("of ${cards} cards");
    if (loaded) { hud.hidden = true; stage.style.width = ""; }
    return loaded;
  `;
}

async function measureApp(cards, executable = harness.pelloryBin) {
  const profile = await harness.makeProfile();
  try {
    const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
    await mkdir(dataFolder, { recursive: true });
    await seeding.seedDataFolder(dataFolder, cards);
    const app = await harness.RunningApp.start(profile, executable);
    try {
      // The page's start-up ends once a large canvas has opened: on a busy machine, later than
      // the harness's wait for the page allows.
      await harness.waitFor(
        "the page's start-up",
        async () => ((await app.evalIn("main", readyScript)) === "1" ? true : undefined),
        loadTimeoutMs,
      );
      await harness.waitFor(
        "the canvas's cards",
        async () => ((await app.evalIn("main", loadedScript(cards))) ? true : undefined),
        loadTimeoutMs,
      );
      const windowId = await app.xWindow();
      await placeWindow(windowId);
      return await measureTarget(
        (body) => app.evalIn("main", body),
        xDrive(windowId),
        app.child.pid,
      );
    } finally {
      await app.stop();
    }
  } finally {
    await harness.removeProfile(profile);
  }
}

async function measureChromium(browser, site, cards) {
  const context = await browser.newContext({ viewport: size });
  try {
    const page = await context.newPage();
    await page.goto(`${site.url}/?sample=${cards}`);
    const ready = () => document.documentElement.dataset.ready === "1";
    await page.waitForFunction(ready, undefined, { timeout: loadTimeoutMs });
    await page.click(".switcher-button");
    await page.locator(".switcher-row", { hasText: "Sample" }).click();
    const evaluate = (body) =>
      page.evaluate((script) => new Function(`return (async () => { ${script} })()`)(), body);
    // Polled from here: waitForFunction would take the async script's promise as true at once.
    const giveUpAt = Date.now() + loadTimeoutMs;
    while (!(await evaluate(loadedScript(cards)))) {
      if (Date.now() > giveUpAt)
        throw new Error(`the sample canvas of ${cards} cards did not load`);
      await sleep(250);
    }
    const centre = { x: size.width / 2, y: size.height / 2 };
    return await measureTarget(evaluate, async (motion, forSeconds) => {
      if (motion === "idle") return sleep(forSeconds * 1000);
      await page.mouse.move(centre.x, centre.y);
      const endAt = Date.now() + forSeconds * 1000;
      if (motion === "pan") {
        await page.mouse.down({ button: "middle" });
        for (let i = 0, x = centre.x, y = centre.y; Date.now() < endAt; i++) {
          const dx = Math.floor(i / panStepsEachWay) % 2 === 0 ? panStepPx : -panStepPx;
          x += dx;
          y += dx / 2;
          await page.mouse.move(x, y);
          await sleep(moveEveryMs);
        }
        await page.mouse.up({ button: "middle" });
      } else {
        for (let i = 0; Date.now() < endAt; i++) {
          const inwards = Math.floor(i / wheelBurst) % 2 === 0;
          await page.mouse.wheel(0, inwards ? -100 : 100);
          await sleep(wheelEveryMs);
        }
      }
    });
  } finally {
    await context.close();
  }
}

const fmt = (ms) => (Number.isFinite(ms) ? ms.toFixed(1) : "n/a");

function rows(target, cards, cases) {
  return Object.entries(cases).map(([motion, s]) => ({
    target,
    cards,
    motion,
    frames: s.frames,
    "p50 ms": fmt(s.p50),
    "p95 ms": fmt(s.p95),
    "max ms": fmt(s.max),
    [`gaps ≥ ${stallMs} ms`]: s.stalls,
    "host cpu ms/frame": fmt(s.hostCpu),
    "web cpu ms/frame": fmt(s.webCpu),
  }));
}

const table = [];
const ratios = [];
const ratio = (a, b) => (a && b ? (a.p95 / b.p95).toFixed(2) : "n/a");
const bare = targets.has("bare") ? await measureBare() : undefined;
if (bare) table.push(...rows(`bare view (${barePointer} pointer)`, "-", bare));
const site = await serveDist();
const browser = await launchChromium();
try {
  for (const cards of cardCounts) {
    const app = targets.has("window") ? await measureApp(cards) : undefined;
    const base =
      targets.has("window") && basePath !== undefined
        ? await measureApp(cards, basePath)
        : undefined;
    const chromium = targets.has("chromium")
      ? await measureChromium(browser, site, cards)
      : undefined;
    if (app) table.push(...rows("window", cards, app));
    if (base) table.push(...rows("base window", cards, base));
    if (chromium) table.push(...rows("chromium", cards, chromium));
    for (const motion of ["idle", "pan", "zoom"]) {
      ratios.push({
        cards,
        motion,
        "window / bare p95": ratio(app?.[motion], bare?.[motion]),
        ...(base ? { "window / base p95": ratio(app?.[motion], base?.[motion]) } : {}),
        "window / chromium p95": ratio(app?.[motion], chromium?.[motion]),
      });
    }
  }
} finally {
  await browser.close();
  await site.close();
}
console.log(
  `Gaps between animation frames, ${seconds} s a case after ${warmupSeconds} s of the same ` +
    `motion, ${size.width} × ${size.height} window`,
);
console.log(`  window: ${harness.pelloryBin}${basePath ? `\n  base window: ${basePath}` : ""}`);
console.table(table);
console.table(ratios);
