// Round trips through the command bridge of the real executable under X (run it inside
// `xvfb-run -a`): a trivial command (a small answer), text answers of 1 MiB and 10 MiB
// (`fs.read_text_file` of a file in the data folder), and a 1 MiB raw-bytes call
// (`write_data_bytes` into the data folder of a temporary profile). Each call is timed in the
// page, from the call to its answer; prints the median and the 99th percentile in milliseconds.
// Run: xvfb-run -a node bench/bridge.mjs [--quick] [--calls=1000]
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));

const calls = option("calls", 1000, 20);
const mebibyte = 1 << 20;
/** The large answers, each timed over fewer calls: they take longer, and still give a steady median. */
const largeAnswers = [
  { mebibytes: 1, calls: Math.max(1, Math.round(calls / 5)) },
  { mebibytes: 10, calls: Math.max(1, Math.round(calls / 50)) },
];
/** A whole batch of timed calls is one control request; a slow machine ends it well within this. */
const batchTimeoutMs = 600_000;

// Runs in the page: `count` timed round trips of one call.
const timedCalls = (call, count = calls) => `
  const internals = window.__PELLORY_INTERNALS__;
  const folder = (await internals.invoke("data_folder")).path;
  const bytes = new Uint8Array(${mebibyte}).map((_, i) => i & 255);
  const times = [];
  for (let i = 0; i < ${count}; i++) {
    const start = performance.now();
    await ${call};
    times.push(performance.now() - start);
  }
  return times;`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = times.reduce((sum, time) => sum + time, 0) / times.length;
  // WebKit coarsens page timers to whole milliseconds; the mean shows what lies below that.
  return `median ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, mean ${mean.toFixed(3)} ms`;
}

/** Text like a card file's: quotes and newlines to escape, and a few accented letters. */
function answerText(size) {
  const line = '{ "title": "Café notes", "hours": 1.5, "url": "https://example.com/a?b=c" }\n';
  return line.repeat(Math.ceil(size / line.length)).slice(0, size);
}

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
const timed = (call, count) =>
  app.control.request({ op: "eval", window: "main", js: timedCalls(call, count) }, batchTimeoutMs);
try {
  await app.waitForPage();
  const folder = await app.evalIn(
    "main",
    `return (await window.__PELLORY_INTERNALS__.invoke("data_folder")).path`,
  );
  const trivial = await timed(`internals.invoke("window.is_visible")`);
  console.log(`small answer (window.is_visible), ${calls} calls: ${summary(trivial)}`);
  for (const answer of largeAnswers) {
    const file = path.join(folder, `answer-${answer.mebibytes}.txt`);
    await writeFile(file, answerText(answer.mebibytes * mebibyte));
    const read = await timed(
      `internals.invoke("fs.read_text_file", { path: ${JSON.stringify(file)} })`,
      answer.calls,
    );
    console.log(
      `${answer.mebibytes} MiB answer (fs.read_text_file), ${answer.calls} calls: ${summary(read)}`,
    );
  }
  const raw = await timed(
    `internals.invokeBytes("write_data_bytes", bytes, { path: encodeURIComponent(folder + "/bench.bin") })`,
  );
  console.log(`1 MiB raw-bytes call (write_data_bytes), ${calls} calls: ${summary(raw)}`);
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
