// A 2 GiB video in the real application's reader: it plays, seeks to 90% and plays on. Prints
// the time from the seek to the first frame drawn after it, and the resident memory of every
// process (the application and WebKit's web and network processes) before the reader opens
// and at the peak while the video plays, with the growth of the whole tree. The video is made
// at run time: a minute of noise at a few megabits a second, repeated without re-encoding
// until the file reaches the size asked for. Nothing passes or fails on the figures.
// Run inside xvfb-run after `npm run build` and the host build:
//   node bench/media-playback.mjs [--quick] [--gib=2]
import { execFileSync } from "node:child_process";
import { mkdir, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { quick } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { processTreeMemory } = await import("./process-tree.mjs");

function argument(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg === undefined ? fallback : arg.split("=")[1];
}

const targetBytes = Number(argument("gib", quick ? "0.05" : "2")) * 1024 ** 3;
/** The repeated piece: long enough to hold key frames, short enough to encode quickly. */
const pieceSeconds = quick ? 10 : 60;
const bitrateKbps = 2400;
const seekFraction = 0.9;
/** Playing time watched before the seek and after it: more than one ranged answer's worth. */
const playSeconds = quick ? 2 : 20;
const sampleEveryMs = 250;
const created = "2026-01-05T10:00:00.000Z";
const canvas = "Watching";

const ff = (...args) =>
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);

/** The big video: a piece of noise, then that piece repeated by stream copy. */
async function makeVideo(file) {
  const work = path.join(os.tmpdir(), `media-bench-${process.pid}`);
  await mkdir(work, { recursive: true });
  const piece = path.join(work, "piece.mp4");
  ff(
    ...["-f", "lavfi", "-i", `nullsrc=s=640x360:r=25:d=${pieceSeconds},geq=random(1)*255:128:128`],
    ...["-c:v", "libx264", "-preset", "ultrafast", "-b:v", `${bitrateKbps}k`, "-g", "50"],
    ...["-maxrate", `${bitrateKbps}k`, "-bufsize", `${bitrateKbps * 2}k`, piece],
  );
  const loops = Math.ceil(targetBytes / (await stat(piece)).size) - 1;
  ff("-stream_loop", String(loops), "-i", piece, "-c", "copy", "-movflags", "+faststart", file);
  await rm(work, { recursive: true, force: true });
  return (await stat(file)).size;
}

async function seed(dataFolder) {
  const write = async (file, value) => {
    const full = path.join(dataFolder, file);
    await mkdir(path.dirname(full), { recursive: true });
    await writeFile(full, JSON.stringify(value, null, 2));
  };
  await write("pellory.json", { formatVersion: 2, createdAt: created, lastOpenedCanvasId: canvas });
  await write(`canvases/${canvas}/.pellory/canvas.json`, {
    id: canvas,
    title: canvas,
    createdAt: created,
  });
  await mkdir(path.join(dataFolder, `canvases/${canvas}/Files`), { recursive: true });
  const bytes = await makeVideo(path.join(dataFolder, `canvases/${canvas}/Files/big.mp4`));
  await write(`canvases/${canvas}/.pellory/cards/v1.json`, {
    id: "v1",
    title: "Big video",
    type: "video",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 2,
    progress: 0,
    source: { kind: "file", type: "video", originalName: "big.mp4", assetPath: "Files/big.mp4" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
  return bytes;
}

const byPid = (rows) => new Map(rows.map((row) => [row.pid, row]));
const total = (rows) => rows.reduce((sum, row) => sum + row.rssMb, 0);

const profile = await harness.makeProfile();
const dataFolder = path.join(profile.root, "home", "Documents", "Pellory");
console.log(`making a ${(targetBytes / 1024 ** 3).toFixed(1)} GiB video…`);
const fileBytes = await seed(dataFolder);
const app = await harness.RunningApp.start(profile);
try {
  await app.waitForPage();
  const window = await app.xWindow();
  const inPage = (js) => app.evalIn("main", js);
  const stage = await harness.waitFor("the card on the canvas", async () =>
    (await inPage("return document.querySelectorAll('.near-card').length")) === 1
      ? inPage(
          `const r = document.querySelector(".near-card").getBoundingClientRect();
           return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 12) };`,
        )
      : undefined,
  );
  await harness.sleep(2000); // the canvas settles before the idle figures
  const before = await processTreeMemory(app.child.pid);

  let sampling = true;
  const peak = new Map();
  const sampler = (async () => {
    while (sampling) {
      for (const row of await processTreeMemory(app.child.pid)) {
        if ((peak.get(row.pid)?.rssMb ?? 0) < row.rssMb) peak.set(row.pid, row);
      }
      await harness.sleep(sampleEveryMs);
    }
  })();

  await harness.xdotool("windowactivate", "--sync", window).catch(() => "");
  await harness.xdotool("mousemove", "--window", window, String(stage.x), String(stage.y));
  await harness.xdotool("click", "1");
  await harness.sleep(300);
  await harness.xdotool("key", "--window", window, "Return");
  const media = `document.querySelector(".reader .player-media")`;
  const duration = await harness
    .waitFor(
      "the video's metadata",
      async () => {
        const seconds = await inPage(`return ${media}?.duration ?? null`);
        return Number.isFinite(seconds) && seconds > 0 ? seconds : undefined;
      },
      180_000,
    )
    .catch(async (error) => {
      const state = await inPage(
        `const m = ${media};
         return { reader: document.querySelector(".reader")?.className ?? null,
                  player: document.querySelector(".reader .player")?.outerHTML.slice(0, 400) ?? null,
                  error: m?.error?.message ?? m?.error?.code ?? null, ready: m?.readyState ?? null,
                  network: m?.networkState ?? null };`,
      );
      throw new Error(`${error.message}: ${JSON.stringify(state)}`);
    });
  const source = await inPage(`return ${media}.currentSrc`);
  await harness.xdotool("key", "--window", window, "space");
  await harness.waitFor(
    "playing from the start",
    async () => ((await inPage(`return ${media}.currentTime`)) >= playSeconds ? true : undefined),
    180_000,
  );

  // The seek, timed in the page from setting the time: to its "seeked" event, and to the first
  // frame presented after it (a video-frame callback where the engine gives them, else the
  // first time update that has moved on from where the seek landed).
  await inPage(
    `const m = ${media};
     window.benchSeek = {};
     const started = performance.now();
     const since = () => performance.now() - started;
     m.addEventListener("seeked", () => {
       window.benchSeek.seeked = since();
       const landed = m.currentTime;
       if (typeof m.requestVideoFrameCallback === "function") {
         m.requestVideoFrameCallback(() => { window.benchSeek.frame ??= since(); });
       }
       const moved = () => {
         if (m.currentTime <= landed) return;
         window.benchSeek.frame ??= since();
         m.removeEventListener("timeupdate", moved);
       };
       m.addEventListener("timeupdate", moved);
     }, { once: true });
     m.currentTime = m.duration * ${seekFraction};
     return null;`,
  );
  const seek = await harness.waitFor(
    "the first frame after the seek",
    async () => {
      const found = await inPage("return window.benchSeek ?? null");
      return found?.frame !== undefined ? found : undefined;
    },
    180_000,
  );
  console.log(
    `seek to ${seekFraction * 100}%: seeked after ${seek.seeked.toFixed(0)} ms, first frame after ` +
      `${seek.frame.toFixed(0)} ms`,
  );
  const landed = await inPage(`return ${media}.currentTime`);
  await harness
    .waitFor(
      "playing on after the seek",
      async () =>
        (await inPage(`return ${media}.currentTime`)) >= landed + playSeconds ? true : undefined,
      180_000,
    )
    .catch(async (error) => {
      const state = await inPage(
        `const m = ${media};
         const ranges = [];
         for (let i = 0; i < m.buffered.length; i++) ranges.push([m.buffered.start(i), m.buffered.end(i)]);
         return { time: m.currentTime, paused: m.paused, ended: m.ended, ready: m.readyState,
                  network: m.networkState, buffered: ranges, error: m.error?.code ?? null };`,
      );
      throw new Error(`${error.message} from ${landed}: ${JSON.stringify(state)}`);
    });
  sampling = false;
  await sampler;

  const idle = byPid(before);
  console.log(
    `video: ${(fileBytes / 1024 ** 3).toFixed(2)} GiB, ${(duration / 60).toFixed(0)} min, ` +
      `played from ${new URL(source).protocol}//${new URL(source).hostname}`,
  );
  console.log(`played on ${playSeconds} s after the seek`);
  console.log("resident memory (MiB): before the reader opened → peak while playing");
  const pids = new Set([...idle.keys(), ...peak.keys()]);
  for (const pid of pids) {
    const name = (peak.get(pid) ?? idle.get(pid)).name;
    const was = idle.get(pid)?.rssMb ?? 0;
    const most = peak.get(pid)?.rssMb ?? was;
    console.log(`  ${name} (${pid}): ${was.toFixed(0)} → ${most.toFixed(0)}`);
  }
  const growth = total([...peak.values()]) - total(before);
  const alive = new Set((await processTreeMemory(app.child.pid)).map((row) => row.pid));
  const gone = total([...peak.values()].filter((row) => !alive.has(row.pid) && !idle.has(row.pid)));
  console.log(
    `growth of the whole tree: ${growth.toFixed(0)} MiB (aim: under 150 MiB), of which ` +
      `${gone.toFixed(0)} MiB in processes that came and went (GStreamer's plug-in scan ` +
      `runs once, when a fresh profile first plays)`,
  );
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await app.stop();
  await harness.removeProfile(profile);
}
