// Where the page's own thread spends the start-up of the real application (run it inside
// xvfb-run): the application is started on a seeded canvas with JavaScriptCore's sampling
// profiler switched on in its web process; once the canvas has all its cards the page dumps
// the samples, and this prints the functions with the most samples, by their own time and with
// what they call, summed over the runs, beside the page's start-up marks. Native work that a
// script call sets off (style, layout, font look-ups, canvas drawing) counts under that call;
// work the engine does between scripts is not sampled. Names are those of the built bundle:
// build the front end with `npx vite build -c ui/vite.config.ts --minify false`, then the host,
// for readable ones. Nothing passes or fails.
// Run after `npm run build` and the host build: node bench/startup-app-profile.mjs
// [--runs=3] [--cards=1000] [--top=30] [--interval=200 (microseconds between samples)]
import { mkdir, readFile, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { module: seeding } = await runnerImport(path.join(root, "bench/startup-app.seed.ts"));

function argument(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  const value = Number(arg === undefined ? fallback : arg.split("=")[1]);
  if (!(value > 0)) throw new Error(`--${name} must be a positive number`);
  return value;
}

const runs = argument("runs", 3);
const cards = argument("cards", 1000);
const top = argument("top", 30);
const intervalUs = argument("interval", 200);
/** How long the page may take to load its canvas before the run is given up. */
const loadTimeoutMs = 120_000;

/** Waits in the page for the canvas to count all its cards, then dumps the samples. */
const loadedScript = `
  const tick = () => new Promise((done) => setTimeout(done, 2));
  let hud;
  while (!(hud = document.querySelector(".hud"))) await tick();
  hud.hidden = false;
  const count = () => Number(/of (\\d+) cards/.exec(hud.textContent ?? "")?.[1] ?? -1);
  while (count() !== ${cards}) await tick();
  const marks = performance.getEntriesByType("mark")
    .filter((mark) => mark.name.startsWith("pellory:"))
    .map((mark) => [mark.name.slice("pellory:".length), Math.round(mark.startTime)]);
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  marks.push(["first-paint", Math.round(paint?.startTime ?? -1)]);
  marks.push(["loaded", Math.round(performance.now())]);
  globalThis.__dumpAndClearSamplingProfilerSamples();
  return marks;
`;

/** One start: the page's marks (ms from its navigation) and the dumped samples. */
async function profiledStart() {
  const profile = await harness.makeProfile();
  try {
    const dataFolder = path.join(profile.env.HOME, "Documents", "Pellory");
    await mkdir(dataFolder, { recursive: true });
    await seeding.seedDataFolder(dataFolder, cards);
    Object.assign(profile.env, {
      JSC_useSamplingProfiler: "1",
      JSC_exposeProfilersOnGlobalObject: "1",
      JSC_sampleInterval: String(intervalUs),
    });
    const app = await harness.RunningApp.start(profile);
    let marks;
    try {
      await harness.waitFor("the page's origin", async () =>
        (await app.evalIn("main", "return location.protocol")) === "pellory:" ? true : undefined,
      );
      marks = await app.control.request(
        { op: "eval", window: "main", js: loadedScript },
        loadTimeoutMs,
      );
    } finally {
      await app.stop();
    }
    // The web process names the file it wrote on its standard error, which is the program's.
    const { stderr } = await app.exited;
    const dumped = /Dumped sampling profiler samples to (\S+)/.exec(stderr)?.[1];
    if (dumped === undefined) throw new Error("the web process dumped no samples");
    try {
      return { marks, samples: JSON.parse(await readFile(dumped, "utf8")) };
    } finally {
      await rm(dumped, { force: true });
    }
  } finally {
    await harness.removeProfile(profile);
  }
}

/** A frame's name with its file and line, as the profiler reports them. */
function frameName(frame, files) {
  const file = files.get(frame.sourceID) ?? "";
  const line = frame.line < 2 ** 31 ? `:${frame.line}` : "";
  return `${frame.name || "(anonymous)"} ${file}${line}`.trim();
}

function tally(samples, own, within) {
  const files = new Map(
    (samples.sources ?? []).map((source) => [source.sourceID, path.basename(source.url ?? "")]),
  );
  for (const { frames } of samples.traces) {
    if (frames.length === 0) continue;
    const names = frames.map((frame) => frameName(frame, files));
    own.set(names[0], (own.get(names[0]) ?? 0) + 1);
    for (const name of new Set(names)) within.set(name, (within.get(name) ?? 0) + 1);
  }
}

function printTop(title, counts, msPerSample) {
  console.log(title);
  const rows = [...counts].sort((a, b) => b[1] - a[1]).slice(0, top);
  for (const [name, count] of rows) {
    console.log(`  ${((count * msPerSample) / runs).toFixed(1).padStart(7)} ms  ${name}`);
  }
}

const own = new Map();
const within = new Map();
let msPerSample = intervalUs / 1000;
console.log(`JavaScript samples of the page's start-up, ${cards} cards, ${runs} runs:`);
for (let run = 0; run < runs; run++) {
  const { marks, samples } = await profiledStart();
  msPerSample = samples.interval * 1000;
  tally(samples, own, within);
  const busy = (samples.traces.length * msPerSample).toFixed(0);
  const times = marks.map(([name, at]) => `${name} ${at}`).join("  ");
  console.log(`  run ${run + 1}: ${busy} ms sampled; marks (ms from navigation): ${times}`);
}
printTop("Most samples, own time (mean per run):", own, msPerSample);
printTop("Most samples, with what they call (mean per run):", within, msPerSample);
