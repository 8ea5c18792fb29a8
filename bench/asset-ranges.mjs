// Memory of the host while its page reads one 20 MB file of the data folder through the asset
// scheme with 64 ranged requests at once, each asking from its own offset to the end (the way
// media elements ask). Samples the host process's resident memory while the requests run and
// prints the growth over the idle figure next to the bound the scheme is built to keep.
// Nothing passes or fails on the figures.
// Run inside xvfb-run after `npm run build` and the host build:
// node bench/asset-ranges.mjs [--quick] [--mb=20] [--requests=64]
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));

const fileBytes = option("mb", 20, 4) * 1024 * 1024;
const requests = option("requests", 64, 8);
/** What the scheme is built to keep to: a few pieces per open answer, not whole ranges. */
const boundMiB = 64;
const sampleEveryMs = 10;
/** Half a gigabyte goes through the scheme; a slow machine may take a while. */
const readTimeoutMs = 300_000;

async function residentMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  if (!/VmRSS/.test(status))
    throw new Error("no memory figure for " + pid + ": " + status.slice(0, 200));
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const file = path.join(profile.env.HOME, "Documents", "Pellory", "bench-media.bin");
  await writeFile(file, Buffer.alloc(fileBytes, 7));
  await harness.sleep(1000);
  const idle = await residentMiB(app.child.pid);
  let peak = idle;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await residentMiB(app.child.pid));
      await harness.sleep(sampleEveryMs);
    }
  })();
  const started = Date.now();
  // Started in the page and then polled: reading takes longer than one call may wait.
  await app.evalIn(
    "main",
    `const url = "asset://localhost" + ${JSON.stringify(file)}.split("/").map(encodeURIComponent).join("/");
     window.benchRead = undefined;
     Promise.all(Array.from({ length: ${requests} }, async (_, i) => {
       const from = Math.floor((${fileBytes} / ${requests}) * i);
       const answer = await fetch(url, { headers: { Range: "bytes=" + from + "-" } });
       return (await answer.arrayBuffer()).byteLength;
     })).then((sizes) => { window.benchRead = sizes.reduce((a, b) => a + b, 0); },
               (error) => { window.benchRead = String(error); });
     return null;`,
  );
  const read = await harness.waitFor(
    "the ranged reads",
    async () =>
      app.evalIn("main", "return window.benchRead ?? null").then((value) => value ?? undefined),
    readTimeoutMs,
  );
  if (typeof read !== "number") throw new Error(`the reads failed: ${read}`);
  const elapsed = Date.now() - started;
  sampling = false;
  await sampler;
  console.log(
    `asset ranges: ${requests} parallel ranged requests on a ${fileBytes / 1024 / 1024} MB file, ` +
      `${(read / 1024 / 1024).toFixed(1)} MiB read in ${elapsed} ms`,
  );
  console.log(
    `host memory: ${idle.toFixed(0)} MiB idle, ${peak.toFixed(0)} MiB at the peak, ` +
      `growth ${(peak - idle).toFixed(0)} MiB (bound ${boundMiB} MiB)`,
  );
} catch (error) {
  console.error(error);
  if (app.child.exitCode !== null || app.child.signalCode !== null) console.error(await app.exited);
  process.exitCode = 1;
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
