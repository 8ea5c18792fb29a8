// The host's main loop while recordings stream from the loopback media server: the round trip
// of a test-control request (answered on the main loop) at rest, then while 8 readers each pull
// one large file from the server as fast as they can, over and over. Prints the median and 95th
// percentile of each, their ratio (aim: the loaded median within 2× the idle one) and how fast
// the readers pulled. The readers run in a worker thread of their own, so that their work does
// not delay this thread's timing. `--quick` pulls a small file and takes fewer samples; sizes
// are also --mib=N and --samples=N. Nothing passes or fails on the figures; the bench fails
// when a reader gets an error or a short answer.
// Run inside xvfb-run after `npm run build` and the host build (PELLORY_BIN picks another
// build of the application):
//   node bench/media-main-loop.mjs [--quick] [--mib=256] [--samples=400]
import { execFile } from "node:child_process";
import { open } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));

const MiB = 1024 * 1024;
const fileMiB = option("mib", 256, 16);
const samples = option("samples", 400, 60);
const readers = 8;
const aimRatio = 2;
/** Round trips are asked one after another with this pause, so that they sample the loop's
 * states rather than queue behind each other. */
const pauseMs = 5;
/**
 * How often the file is dropped from the page cache while the readers pull it, so that their
 * reads wait on the disk as a recording's do, not on a copy from memory.
 */
const uncacheEveryMs = 100;
/** The readers must all be pulling before the loaded samples start. */
const readersStartMs = 60_000;

const percentile = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95) };
}

async function writeFileOf(file, bytes) {
  const handle = await open(file, "w");
  const block = Buffer.alloc(MiB);
  for (let i = 0; i < block.length; i++) block[i] = (i * 7) % 251;
  for (let written = 0; written < bytes; written += block.length) await handle.write(block);
  await handle.close();
}

/** `samples` round trips of a request the host answers on its main loop, in milliseconds. */
async function roundTrips(app) {
  const times = [];
  for (let i = 0; i < samples; i++) {
    const started = performance.now();
    await app.control.request({ op: "windows" });
    times.push(performance.now() - started);
    await harness.sleep(pauseMs);
  }
  return times;
}

/** The readers, in a worker: each asks for the whole file again as soon as it has it all. */
const readerCode = `
const { parentPort, workerData } = require("node:worker_threads");
const http = require("node:http");
const { url, readers, size } = workerData;
let bytes = 0;
let stopping = false;
const started = new Set();
const live = new Set();
function pull(id) {
  if (stopping) return;
  const request = http.get(url, { headers: { Range: "bytes=0-" } }, (answer) => {
    let got = 0;
    answer.on("data", (chunk) => {
      got += chunk.length;
      bytes += chunk.length;
      if (!started.has(id)) {
        started.add(id);
        if (started.size === readers) parentPort.postMessage({ started: true });
      }
    });
    answer.on("end", () => {
      live.delete(request);
      if (stopping) return;
      if (got !== size) parentPort.postMessage({ error: "reader " + id + " got " + got + " bytes" });
      pull(id);
    });
    answer.on("error", () => {});
  });
  request.on("error", (error) => {
    if (!stopping) parentPort.postMessage({ error: String(error) });
  });
  live.add(request);
}
parentPort.on("message", (message) => {
  if (message === "count") parentPort.postMessage({ bytes });
  if (message === "stop") {
    stopping = true;
    for (const request of live) request.destroy();
    parentPort.postMessage({ stopped: bytes });
  }
});
for (let id = 0; id < readers; id++) pull(id);
`;

function startReaders(url) {
  const worker = new Worker(readerCode, {
    eval: true,
    workerData: { url, readers, size: fileMiB * MiB },
  });
  let failure;
  const listeners = new Set();
  worker.on("message", (message) => {
    if (message.error) failure ??= message.error;
    for (const listener of listeners) listener(message);
  });
  worker.on("error", (error) => (failure ??= String(error)));
  const next = (wanted) =>
    new Promise((done) => {
      const listener = (message) => {
        if (wanted in message) {
          listeners.delete(listener);
          done(message);
        }
      };
      listeners.add(listener);
    });
  return {
    started: next("started"),
    async count() {
      const answer = next("bytes");
      worker.postMessage("count");
      return (await answer).bytes;
    },
    async stop() {
      const answer = next("stopped");
      worker.postMessage("stop");
      await answer;
      await worker.terminate();
    },
    failure: () => failure,
  };
}

/** Drops `file` from the page cache again and again until stopped (GNU dd's "nocache"). */
function keepUncached(file) {
  let going = true;
  const dropping = (async () => {
    while (going) {
      await new Promise((done) =>
        execFile("dd", [`if=${file}`, "iflag=nocache", "count=0", "status=none"], () => done()),
      );
      await harness.sleep(uncacheEveryMs);
    }
  })();
  return async () => {
    going = false;
    await dropping;
  };
}

function line(name, { median, p95 }) {
  return `  ${name}: median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms`;
}

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const file = path.join(harness.defaultDataFolder(profile), "bench-recording.mp4");
  await writeFileOf(file, fileMiB * MiB);
  const { url } = await app.evalIn(
    "main",
    `return await window.__PELLORY_INTERNALS__.invoke("media.serve", { path: ${JSON.stringify(file)} });`,
  );
  await harness.sleep(1000); // the page settles before the idle figures
  const idle = summary(await roundTrips(app));

  const cached = keepUncached(file);
  const pulling = startReaders(url);
  let startTimer;
  await Promise.race([
    pulling.started,
    new Promise((_, failed) => {
      startTimer = setTimeout(
        () => failed(new Error("the readers did not all start")),
        readersStartMs,
      );
    }),
  ]).finally(() => clearTimeout(startTimer));
  const before = await pulling.count();
  const startedAt = performance.now();
  const loaded = summary(await roundTrips(app));
  const seconds = (performance.now() - startedAt) / 1000;
  const pulled = (await pulling.count()) - before;
  await pulling.stop();
  await cached();
  if (pulling.failure()) throw new Error(pulling.failure());

  console.log(
    `main loop round trips, ${samples} each, ${readers} readers pulling a ${fileMiB} MiB file:`,
  );
  console.log(line("idle", idle));
  console.log(line("loaded", loaded));
  console.log(
    `  loaded/idle median: ${(loaded.median / idle.median).toFixed(1)}× (aim: within ${aimRatio}×)`,
  );
  console.log(`  the readers pulled ${(pulled / MiB / seconds).toFixed(0)} MiB/s together`);
} catch (error) {
  console.error(error);
  if (app.child.exitCode !== null || app.child.signalCode !== null) console.error(await app.exited);
  process.exitCode = 1;
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
