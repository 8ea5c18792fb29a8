// Memory of the host while 64 ranged reads of one large file arrive at once: first through the
// asset scheme, fetched by the page (as a document viewer reads an attachment), then through
// the loopback media server, read by this process (as the media engine reads a recording).
// Each read asks for its own part of the file and is read to its end. Samples the host's
// resident memory while the reads run and prints its idle and peak figures (aim: a peak under
// 200 MB) beside the memory of WebKit's processes and the time the reads took. `--quick`
// reads a small file in small parts. Nothing passes or fails on the figures; the bench fails
// when a read fails or comes back short.
// Run inside xvfb-run after `npm run build` and the host build:
//   node bench/asset-ranges.mjs [--quick]
import { open, readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { processTreeMemory } = await import("./process-tree.mjs");

const quick = process.argv.includes("--quick");
const MiB = 1024 * 1024;
const requests = 64;
const partBytes = (quick ? 1 : 8) * MiB;
/** Every part its own stretch of the file. */
const fileBytes = requests * partBytes + MiB;
const aimMb = 200;
const hostSampleMs = 10;
const treeSampleMs = 250;
/** Half a gigabyte goes through each road; a slow machine may take a few minutes. */
const readTimeoutMs = 600_000;

async function hostResidentMb(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const match = /VmRSS:\s+(\d+) kB/.exec(status);
  if (!match) throw new Error(`no memory figure for ${pid}`);
  return Number(match[1]) / 1024;
}

async function writeFileOf(file, bytes) {
  const handle = await open(file, "w");
  const block = Buffer.alloc(MiB, 7);
  for (let written = 0; written < bytes; written += block.length) await handle.write(block);
  await handle.close();
}

/** Runs `reads` while sampling memory; prints what it read, how fast, and the memory. */
async function measure(app, name, reads) {
  const pid = app.child.pid;
  const idle = new Map((await processTreeMemory(pid)).map((row) => [row.pid, row]));
  const idleHost = await hostResidentMb(pid);
  let peakHost = idleHost;
  const peak = new Map();
  let sampling = true;
  const hostSampler = (async () => {
    while (sampling) {
      peakHost = Math.max(peakHost, await hostResidentMb(pid));
      await harness.sleep(hostSampleMs);
    }
  })();
  const treeSampler = (async () => {
    while (sampling) {
      for (const row of await processTreeMemory(pid)) {
        if ((peak.get(row.pid)?.rssMb ?? 0) < row.rssMb) peak.set(row.pid, row);
      }
      await harness.sleep(treeSampleMs);
    }
  })();
  const started = Date.now();
  try {
    const read = await reads();
    if (read !== requests * partBytes) throw new Error(`${name}: ${read} bytes read`);
    const seconds = (Date.now() - started) / 1000;
    console.log(
      `${name}: ${requests} ranged reads of ${partBytes / MiB} MiB at once, ` +
        `${(read / MiB).toFixed(0)} MiB in ${seconds.toFixed(1)} s`,
    );
  } finally {
    sampling = false;
    await Promise.all([hostSampler, treeSampler]);
  }
  console.log(
    `  host: ${idleHost.toFixed(0)} MiB idle, ${peakHost.toFixed(0)} MiB at the peak ` +
      `(aim: under ${aimMb} MB)`,
  );
  for (const [other, row] of peak) {
    if (other === pid) continue;
    console.log(
      `  ${row.name}: ${(idle.get(other)?.rssMb ?? 0).toFixed(0)} → ${row.rssMb.toFixed(0)}`,
    );
  }
}

/** The page fetches every part through the asset scheme and counts the bytes. */
async function throughAssetScheme(app, file) {
  await app.evalIn(
    "main",
    `const url = "asset://localhost" + ${JSON.stringify(file)}.split("/").map(encodeURIComponent).join("/");
     window.benchRead = undefined;
     Promise.all(Array.from({ length: ${requests} }, async (_, i) => {
       const from = i * ${partBytes};
       const answer = await fetch(url, { headers: { Range: "bytes=" + from + "-" + (from + ${partBytes} - 1) } });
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
  return read;
}

/** This process reads every part from the media server's address of the file. */
async function throughMediaServer(app, file) {
  const { url } = await app.evalIn(
    "main",
    `return await window.__PELLORY_INTERNALS__.invoke("media.serve", { path: ${JSON.stringify(file)} });`,
  );
  const served = new URL(url);
  const sizes = await Promise.all(
    Array.from(
      { length: requests },
      (_, i) =>
        new Promise((done, failed) => {
          const from = i * partBytes;
          const range = `bytes=${from}-${from + partBytes - 1}`;
          http
            .get(
              {
                hostname: served.hostname,
                port: served.port,
                path: served.pathname,
                headers: { Range: range },
              },
              (answer) => {
                let bytes = 0;
                answer.on("data", (chunk) => (bytes += chunk.length));
                answer.on("end", () => done(bytes));
                answer.on("error", failed);
              },
            )
            .on("error", failed);
        }),
    ),
  );
  return sizes.reduce((a, b) => a + b, 0);
}

const profile = await harness.makeProfile();
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const file = path.join(harness.defaultDataFolder(profile), "bench-attachment.mp4");
  await writeFileOf(file, fileBytes);
  await harness.sleep(1000); // the page settles before the idle figures
  await measure(app, "asset scheme", () => throughAssetScheme(app, file));
  await measure(app, "media server", () => throughMediaServer(app, file));
} catch (error) {
  console.error(error);
  if (app.child.exitCode !== null || app.child.signalCode !== null) console.error(await app.exited);
  process.exitCode = 1;
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
