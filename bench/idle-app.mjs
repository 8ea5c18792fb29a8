// What the real application costs while nobody touches it, beside a bare WebKitGTK view with no
// application code (bench/bare-view.mjs) in the same run. The application starts on a fresh
// profile whose data folder holds a small sample canvas; once the canvas is shown and start-up's
// last work is over, nothing is sent to it for the idle window, and the context switches
// (of every thread, voluntary or not) and CPU time (user and system) of each of its processes
// (the UI process, WebKit's web and network processes) are read before and after. The same for
// the bare view, drawn as the application draws. Prints each per minute, and the application's
// UI and web processes over the bare view's. With --base=<another build's pellory> that build
// is measured the same way in the same run, between this one and the bare view, and this
// build's processes are also printed over its. Nothing passes or fails on a figure.
// Run under X after `npm run build`, the host build and
// `cmake --build build --target pellory_bench_bare_view`:
//   tests/with-display.sh node bench/idle-app.mjs [--quick] [--seconds=120] [--settle=60]
//     [--cards=20] [--base=/path/to/old/pellory]
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { bareViewBin, bareViewBuilt, likeTheApplication, startBareView } from "./bare-view.mjs";
import { given, option } from "./options.mjs";
import { processTreeCpu, processTreeSwitches } from "./process-tree.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

const seconds = option("seconds", 120, 20);
/**
 * Seconds left after the canvas is shown before the window opens: start-up still works for a
 * while after it (the first update check comes 15 s after the start, and the script engine
 * collects start-up's garbage within half a minute or so), which is not the idle cost.
 */
const settleSeconds = option("settle", 60, 2);
const cards = option("cards", 20);
const size = { width: 1280, height: 800 };
/** Another build of the application to measure beside this one, if any. */
const basePath = given("base") === undefined ? undefined : path.resolve(given("base"));
if (basePath !== undefined && !existsSync(basePath))
  throw new Error(`--base: no program at ${basePath}`);

/** Each process of the tree under `pid` with its threads' switches and its CPU ms so far. */
async function reading(pid) {
  const [switches, cpu] = await Promise.all([processTreeSwitches(pid), processTreeCpu(pid)]);
  const byPid = new Map(switches.map((entry) => [entry.pid, { ...entry, cpuMs: 0 }]));
  for (const entry of cpu) {
    if (byPid.has(entry.pid)) byPid.get(entry.pid).cpuMs = entry.cpuMs;
  }
  return byPid;
}

/**
 * Settles, then reads the tree under `pid` across the idle window: per process, its switches
 * and CPU seconds a minute. A process or thread that started meanwhile counts from nothing; one
 * that ended meanwhile is left out, its count gone with it (the threads that ended are counted,
 * to show how much may be missing).
 */
async function idle(pid) {
  await harness.sleep(settleSeconds * 1000);
  const before = await reading(pid);
  await harness.sleep(seconds * 1000);
  const after = await reading(pid);
  const perMinute = 60 / seconds;
  return [...after.values()].map((now) => {
    const start = before.get(now.pid) ?? { threads: new Map(), cpuMs: 0 };
    let switches = 0;
    for (const [tid, count] of now.threads) switches += count - (start.threads.get(tid) ?? 0);
    return {
      name: now.name,
      ui: now.pid === pid,
      web: now.name.startsWith("WebKitWebProc"),
      switches: switches * perMinute,
      cpuSeconds: ((now.cpuMs - start.cpuMs) / 1000) * perMinute,
      threadsEnded: [...start.threads.keys()].filter((tid) => !now.threads.has(tid)).length,
    };
  });
}

async function idleApp(executable = harness.pelloryBin) {
  const profile = await harness.makeProfile();
  try {
    const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
    await mkdir(dataFolder, { recursive: true });
    await seeding.seedDataFolder(dataFolder, cards);
    const app = await harness.RunningApp.start(profile, executable);
    try {
      await harness.waitFor("the canvas shown", async () =>
        (await app
          .evalIn("main", 'return performance.getEntriesByName("pellory:canvas-shown").length')
          .catch(() => 0)) > 0
          ? true
          : undefined,
      );
      return await idle(app.child.pid);
    } finally {
      await app.stop();
    }
  } finally {
    await harness.removeProfile(profile);
  }
}

async function idleBare() {
  const bare = startBareView(size, "", likeTheApplication());
  try {
    await harness.waitFor("the bare view's first paint", async () =>
      (await bare
        .evaluate('return performance.getEntriesByName("first-contentful-paint").length')
        .catch(() => 0)) > 0
        ? true
        : undefined,
    );
    return await idle(bare.child.pid);
  } finally {
    bare.stop();
  }
}

if (!bareViewBuilt()) {
  throw new Error(
    `${bareViewBin} is missing: cmake --build build --target pellory_bench_bare_view`,
  );
}
const app = await idleApp();
const base = basePath === undefined ? undefined : await idleApp(basePath);
const bare = await idleBare();

const sum = (processes, key) => processes.reduce((total, entry) => total + entry[key], 0);
console.log(`Idle for ${seconds} s, ${settleSeconds} s after the canvas was shown, per minute:`);
console.log(`  app: ${harness.pelloryBin}${base ? `\n  base: ${basePath}` : ""}`);
for (const [what, processes] of [
  [`app (${cards} cards)`, app],
  ...(base ? [[`base (${cards} cards)`, base]] : []),
  ["bare view", bare],
]) {
  for (const { name, switches, cpuSeconds, threadsEnded } of processes) {
    const threads = threadsEnded === 1 ? "1 thread" : `${threadsEnded} threads`;
    const ended = threadsEnded > 0 ? `  (${threads} ended, not counted)` : "";
    console.log(
      `  ${what.padEnd(16)}${name.padEnd(17)}switches ${switches.toFixed(0).padStart(6)}` +
        `  CPU ${cpuSeconds.toFixed(2)} s${ended}`,
    );
  }
}
/** The processes of `mine` over those of `floor`, the UI process's and the web processes'. */
function printRatios(title, mine, floor) {
  console.log(title);
  for (const [what, key] of [
    ["UI process", "ui"],
    ["web process", "web"],
  ]) {
    const ratio = (measure) => {
      const over = sum(
        floor.filter((entry) => entry[key]),
        measure,
      );
      const under = sum(
        mine.filter((entry) => entry[key]),
        measure,
      );
      return over > 0 ? `${(under / over).toFixed(2)}×` : "n/a";
    };
    console.log(`  ${what.padEnd(16)}switches ${ratio("switches")}  CPU ${ratio("cpuSeconds")}`);
  }
}
printRatios("Application / bare view:", app, bare);
if (base) {
  printRatios("Base / bare view:", base, bare);
  printRatios("Application / base:", app, base);
}
