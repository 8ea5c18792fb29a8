// Runs every benchmark, one after another (or --parallel=N at once), and ends with "N benches ran, M failed" (exiting 1
// when one failed). Each bench prints its own figures; one that fails, or runs past its time,
// is noted and the next one runs. A bench that needs X runs under its own virtual screen and
// session bus; one that needs a program of the host's build has it built first.
// --quick runs each at its smallest sizes, once (how `make test` keeps every bench working);
// --report=FILE also writes the results as JSON for tests/summary.mjs; --parallel=N runs N
// benches at once (their figures then bend under each other: for checking that they work).
// Run after `npm run build` and the host build:
//   node bench/run-all.mjs [--quick] [--parallel=N] [--build=build] [--report=FILE] [name ...]
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));

/**
 * Every bench, in the order they run. A line names the bench and how it runs: a Vitest bench
 * file of front-end logic (`vitest`), a Node script (`script`, under X with `display`), or a
 * program of the host's build (`program`); `needs` names programs it uses that the host's
 * build makes only on request.
 */
export const benches = [
  { name: "canvas model", vitest: "bench/canvas-model.bench.ts" },
  { name: "renderer", vitest: "bench/render.bench.ts" },
  { name: "storage", vitest: "bench/storage.bench.ts" },
  { name: "search", vitest: "bench/search.bench.ts" },
  { name: "progress report", vitest: "bench/progress-report.bench.ts" },
  { name: "agent outline", vitest: "bench/agent-outline.bench.ts" },
  { name: "renderer in Chromium", script: "bench/render-browser.mjs" },
  { name: "canvas view frames", script: "bench/canvas-frames.mjs" },
  { name: "data folder writes", script: "bench/data-folder.mjs", display: true },
  { name: "data folder move", program: "pellory_bench_data_folder" },
  {
    name: "start-up",
    script: "bench/startup-app.mjs",
    display: true,
    needs: ["pellory_bench_bare_view"],
  },
  { name: "start-up in Chromium", script: "bench/startup-browser.mjs" },
  {
    name: "window frames",
    script: "bench/frames-app.mjs",
    display: true,
    needs: ["pellory_bench_bare_view"],
  },
  { name: "command bridge", script: "bench/bridge.mjs", display: true },
  {
    name: "idle cost",
    script: "bench/idle-app.mjs",
    display: true,
    needs: ["pellory_bench_bare_view"],
  },
  { name: "asset ranges", script: "bench/asset-ranges.mjs", display: true },
  { name: "agent read_canvas", script: "bench/agent-read-canvas.mjs", display: true },
  { name: "agent hops", script: "bench/agent-hops.mjs", display: true },
  { name: "article extraction", script: "bench/extraction-browser.mjs" },
  { name: "file imports", script: "bench/imports-browser.mjs" },
  { name: "documents", script: "bench/documents-browser.mjs" },
  { name: "page capture", script: "bench/capture-app.mjs", display: true },
  { name: "article stall", script: "bench/article-stall-app.mjs", display: true },
  { name: "fetched article stalls", script: "bench/article-stall-fetched-app.mjs", display: true },
  { name: "hostile files", script: "bench/hostile-files-app.mjs", display: true },
  { name: "page revival", script: "bench/page-revival-app.mjs", display: true },
  // Its stand-in file manager, pellory_drag_source, is one of the tests' programs: always built.
  { name: "drops at the end", script: "bench/drops-at-end-app.mjs", display: true },
  { name: "PDF measuring", script: "bench/pdf-measure-app.mjs", display: true },
  // Measured against an older build only when given one (--base=): alone, this build's figures.
  { name: "reading documents", script: "bench/reader-app.mjs", display: true },
  { name: "media playback", script: "bench/media-playback.mjs", display: true },
  { name: "media server main loop", script: "bench/media-main-loop.mjs", display: true },
];

/**
 * The files of bench/ that are not benches: what the benches share, and tools run by hand.
 * Every other file there must be a bench of the list above (bench-list.test.mjs checks it).
 */
export const notBenches = {
  "run-all.mjs": "this runner",
  "run-all.test.mjs": "this runner's tests",
  "options.mjs": "the options every bench takes",
  "quick.ts": "the Vitest benches' quick mode",
  "browser.mjs": "Chromium and the built front end for the browser benches",
  "article-stall-common.mjs": "what the article stall benches share",
  "bare-view.mjs": "the bare web view the start-up and frame benches measure against",
  "bare-view.html": "the bare view's page",
  "bare-view.cpp": "the bare view's program (pellory_bench_bare_view)",
  "data-folder-move.cpp": "the data folder move bench's program (pellory_bench_data_folder)",
  "process-tree.mjs": "memory and CPU time of the application's processes",
  "startup-app.seed.ts": "seeds a data folder with a sample canvas",
  // A profiler wants a build with readable names and prints samples, not figures to compare.
  "startup-app-profile.mjs": "a tool: JavaScriptCore samples of the start-up",
};

/** How long a bench may run before it is ended and counted as failed. */
export const timeLimitsMs = {
  // The slowest quick bench takes about a minute on a quiet machine; a busy one is slower.
  quick: 10 * 60_000,
  // The slowest full benches (a 2 GiB video, twenty 10 MiB articles) take several minutes.
  full: 60 * 60_000,
};
/** How long a bench ended for its time has to go before it is killed. */
const killGraceMs = 5_000;

/**
 * The virtual screen and session bus of a bench that needs X: the tests' own (a private Xvfb
 * that picks a free display and does not reset when its last client goes, which a bench that
 * starts one window after another would otherwise race).
 */
const underX = ["tests/with-display.sh"];

/** The command that runs `bench` (an entry of `benches`), with what it adds to the environment. */
export function commandOf(bench, { quick, build }) {
  const quickArgs = quick ? ["--quick"] : [];
  if (bench.vitest !== undefined) {
    // Vitest takes no options of ours: its benches read the quick mode from the environment.
    return {
      argv: ["npx", "vitest", "bench", "--run", "--project", "unit", bench.vitest],
      env: quick ? { PELLORY_BENCH_QUICK: "1" } : {},
    };
  }
  if (bench.program !== undefined) {
    return { argv: [path.join(build, bench.program), ...quickArgs], env: {} };
  }
  const argv = ["node", bench.script, ...quickArgs];
  return { argv: bench.display ? [...underX, ...argv] : argv, env: {} };
}

/** The programs `bench` needs built, its own first. */
export const programsOf = (bench) => [
  ...(bench.program === undefined ? [] : [bench.program]),
  ...(bench.needs ?? []),
];

/** A time limit as it is read: "10 min", or "8 s" under a minute. */
const duration = (ms) => (ms >= 60_000 ? `${Math.round(ms / 60_000)} min` : `${ms / 1000} s`);

/** How to signal the group of each command running now. */
const runningGroups = new Set();

/** Passes the runner's interruption to every running command's group, then ends. */
function interrupted(signal) {
  for (const signalGroup of runningGroups) signalGroup(signal);
  process.exit(130);
}

/**
 * Runs `argv` in a process group of its own, its output passed through (or, given `output`, an
 * array, gathered there in the order it came). Answers why it failed, or undefined when it
 * exited 0. Past `timeLimitMs` the whole group (the bench, its virtual
 * screen, the application and WebKit's processes) is ended.
 */
export function runCommand(argv, { env = {}, timeLimitMs, cwd = root, output }) {
  return new Promise((settle) => {
    const child = spawn(argv[0], argv.slice(1), {
      cwd,
      env: { ...process.env, ...env },
      stdio: [
        "ignore",
        output === undefined ? "inherit" : "pipe",
        output === undefined ? "inherit" : "pipe",
      ],
      detached: true,
    });
    if (output !== undefined) {
      child.stdout.on("data", (chunk) => output.push(chunk));
      child.stderr.on("data", (chunk) => output.push(chunk));
    }
    const signalGroup = (signal) => {
      try {
        process.kill(-child.pid, signal);
      } catch {
        // The group has already gone.
      }
    };
    let timedOut = false;
    let killTimer;
    const limitTimer = setTimeout(() => {
      timedOut = true;
      signalGroup("SIGTERM");
      killTimer = setTimeout(() => signalGroup("SIGKILL"), killGraceMs);
    }, timeLimitMs);
    // An interrupted runner takes its benches' groups with it: they are not the terminal's.
    runningGroups.add(signalGroup);
    if (runningGroups.size === 1) process.once("SIGINT", interrupted).once("SIGTERM", interrupted);
    const done = (reason) => {
      clearTimeout(limitTimer);
      runningGroups.delete(signalGroup);
      if (runningGroups.size === 0) process.off("SIGINT", interrupted).off("SIGTERM", interrupted);
      // What the bench left behind in its group (a helper process, an X server) goes with it.
      if (child.pid !== undefined) signalGroup("SIGKILL");
      clearTimeout(killTimer);
      settle(reason);
    };
    child.once("error", (error) => done(`could not start: ${error.message}`));
    child.once("exit", (code, signal) => {
      if (timedOut) done(`ran past its ${duration(timeLimitMs)}`);
      else if (signal !== null) done(`ended by ${signal}`);
      else done(code === 0 ? undefined : `exited with ${code}`);
    });
  });
}

/**
 * Runs the benches, `parallel` at a time (one by default), past any that fails; answers the
 * results in the list's order, each with its name, whether it passed, why not, and its seconds.
 * When more than one runs at once, each bench's output is held and logged whole once it ends,
 * so that two benches' lines never mix. `makeProgram` builds a program of the host's build and
 * answers why it failed; each is made once, before any bench runs.
 */
export async function runBenches(
  list,
  { quick, build, timeLimitMs, makeProgram, log, parallel = 1 },
) {
  const made = new Map();
  for (const program of new Set(list.flatMap(programsOf))) {
    made.set(program, await makeProgram(program));
  }
  const results = new Array(list.length);
  const runOne = async (bench, index) => {
    const { argv, env } = commandOf(bench, { quick, build });
    const heading = `\n━━ ${bench.name}: ${argv.join(" ")}`;
    const output = parallel > 1 ? [] : undefined;
    if (output === undefined) log(heading);
    const started = Date.now();
    const broken = programsOf(bench).find((program) => made.get(program) !== undefined);
    const reason =
      broken !== undefined
        ? `its program ${broken} did not build`
        : await runCommand(argv, { env, timeLimitMs, output });
    const seconds = (Date.now() - started) / 1000;
    results[index] = { name: bench.name, ok: reason === undefined, reason, seconds };
    if (output !== undefined) {
      log(heading);
      const text = Buffer.concat(output).toString("utf8").replace(/\n$/, "");
      if (text.length > 0) log(text);
    }
    log(`━━ ${bench.name}: ${reason === undefined ? "done" : `FAILED (${reason})`}`);
  };
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const index = next++;
      await runOne(list[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(parallel, list.length)) }, worker));
  return results;
}

/** The closing lines: each bench's time and result, then the count. */
export function closingLines(results) {
  const failed = results.filter((result) => !result.ok).length;
  const width = Math.max(0, ...results.map((result) => result.name.length));
  return [
    "",
    "Benches:",
    ...results.map(
      (result) =>
        `  ${result.name.padEnd(width)} ${result.seconds.toFixed(0).padStart(5)} s  ` +
        (result.ok ? "ok" : `FAILED (${result.reason})`),
    ),
    `${results.length} benches ran, ${failed} failed`,
  ];
}

/** The benches named on the command line, all when none is; an unknown name is an error. */
export function chosen(names) {
  if (names.length === 0) return benches;
  const unknown = names.filter((name) => !benches.some((bench) => bench.name === name));
  if (unknown.length > 0) {
    throw new Error(
      `no bench named ${unknown.map((name) => `"${name}"`).join(", ")}; the benches are: ` +
        benches.map((bench) => bench.name).join(", "),
    );
  }
  return benches.filter((bench) => names.includes(bench.name));
}

async function main() {
  const args = process.argv.slice(2);
  const value = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  const quick = args.includes("--quick");
  const build = path.resolve(root, value("build") ?? "build");
  const report = value("report");
  const parallel = Number(value("parallel") ?? "1");
  if (!Number.isInteger(parallel) || parallel < 1)
    throw new Error("--parallel takes a whole number from 1");
  const unknown = args.filter(
    (a) => a.startsWith("--") && !/^--(quick|build=|report=|parallel=)/.test(a),
  );
  if (unknown.length > 0) throw new Error(`unknown options: ${unknown.join(" ")}`);
  const list = chosen(args.filter((a) => !a.startsWith("--")));
  // The application the app benches start is this build's.
  process.env.PELLORY_BIN = path.join(build, "pellory");
  process.env.PELLORY_DRAG_SOURCE = path.join(build, "tests/host/pellory_drag_source");
  const jobs = process.env.JOBS ?? "4";
  const results = await runBenches(list, {
    quick,
    build,
    timeLimitMs: quick ? timeLimitsMs.quick : timeLimitsMs.full,
    parallel,
    makeProgram: (program) =>
      runCommand(["cmake", "--build", build, "--target", program, `-j${jobs}`], {
        timeLimitMs: timeLimitsMs.quick,
      }),
    log: (line) => console.log(line),
  });
  for (const line of closingLines(results)) console.log(line);
  if (report !== undefined) {
    await writeFile(report, JSON.stringify({ quick, benches: results }, null, 2) + "\n");
  }
  process.exitCode = results.every((result) => result.ok) ? 0 : 1;
}

if (process.argv[1] !== undefined && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error instanceof Error ? error.message : error);
    process.exitCode = 1;
  });
}
