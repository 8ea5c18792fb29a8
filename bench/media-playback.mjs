// Recordings of several sizes in the real application's reader: each plays from the start, is
// sought to 90% and plays on. For each it prints the time from the seek to its "seeked" event
// and to the first frame drawn after it, how far from the asked time the seek landed, whether
// it played on from there, the card's stored progress, and the resident memory of every
// process (the application and WebKit's web and network processes) before the reader opened
// and at the peak while the recording played. The recordings are made at run time in a
// temporary folder, removed after: about 1 MB (a minute at a low rate), 60 MB (an hour of the
// same, repeated by stream copy), 300 MB and 2 GiB (30-second pieces of silent noise at
// 38 Mbit/s, joined by stream copy). `--quick` plays only the smallest. Nothing passes or fails on the
// figures; the bench fails when a recording does not load, seek or play.
// Run inside xvfb-run after `npm run build` and the host build:
//   node bench/media-playback.mjs [--quick] [--sizes=1mb,60mb,300mb,2gib]
import { execFileSync } from "node:child_process";
import { link, mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: harness } = await runnerImport(path.join(root, "tests/app/harness.ts"));
const { processTreeMemory } = await import("./process-tree.mjs");

function argument(name, fallback) {
  const arg = process.argv.find((a) => a.startsWith(`--${name}=`));
  return arg === undefined ? fallback : arg.split("=")[1];
}

const quick = process.argv.includes("--quick");
const sizes = argument("sizes", quick ? "1mb" : "1mb,60mb,300mb,2gib").split(",");
const seekFraction = 0.9;
/** Playing watched from the start, and again after the seek. */
const playSeconds = quick ? 2 : 5;
const sampleEveryMs = 250;
/** Loading, seeking or playing on that takes longer than this has failed. */
const stepTimeoutMs = 180_000;
const created = "2026-01-05T10:00:00.000Z";
const canvas = "Watching";

const ff = (...args) =>
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);

/** A minute of a test picture and a tone at about 130 kbit/s, a key frame every 2 s. */
function quietMinute(file) {
  ff(
    ...["-f", "lavfi", "-i", "testsrc=size=320x240:rate=10"],
    ...["-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000", "-t", "60"],
    ...["-c:v", "libx264", "-preset", "ultrafast", "-b:v", "120k", "-g", "20"],
    ...["-c:a", "aac", "-b:a", "16k", "-movflags", "+faststart", file],
  );
}

/**
 * Thirty seconds of noise at 38 Mbit/s, 640×360, without sound: on a machine with no sound
 * device the engine here sometimes stalls such a recording with sound for good, which would
 * end the bench without its figures.
 */
function noisyHalfMinute(file) {
  ff(
    ...["-f", "lavfi", "-i", "nullsrc=s=640x360:r=25:d=30,geq=random(1)*255:128:128"],
    ...["-c:v", "libx264", "-preset", "ultrafast", "-b:v", "38M", "-maxrate", "38M"],
    ...["-bufsize", "76M", "-g", "50", file],
  );
}

/** `times` copies of `piece` one after the other, by stream copy, its index at the front. */
async function joined(piece, times, file) {
  const list = `${file}.txt`;
  await writeFile(list, `file '${piece}'\n`.repeat(times));
  ff("-f", "concat", "-safe", "0", "-i", list, "-c", "copy", "-movflags", "+faststart", file);
  await rm(list);
}

const recordings = {
  "1mb": async (work) => {
    const file = path.join(work, "minute.mp4");
    quietMinute(file);
    return file;
  },
  "60mb": async (work) => {
    const piece = path.join(work, "minute.mp4");
    if (!(await stat(piece).catch(() => null))) quietMinute(piece);
    const file = path.join(work, "hour.mp4");
    await joined(piece, 60, file);
    return file;
  },
  "300mb": async (work) => {
    const piece = path.join(work, "noise.mp4");
    if (!(await stat(piece).catch(() => null))) noisyHalfMinute(piece);
    const file = path.join(work, "noise-minute.mp4");
    await joined(piece, 2, file);
    return file;
  },
  "2gib": async (work) => {
    const piece = path.join(work, "noise.mp4");
    if (!(await stat(piece).catch(() => null))) noisyHalfMinute(piece);
    const file = path.join(work, "noise-film.mp4");
    await joined(piece, 15, file);
    return file;
  },
};
for (const size of sizes) if (!recordings[size]) throw new Error(`unknown size ${size}`);

async function seed(dataFolder, recording) {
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
  // A link, not a copy: the recording stays in the bench's folder.
  await link(recording, path.join(dataFolder, `canvases/${canvas}/Files/video.mp4`));
  await write(`canvases/${canvas}/.pellory/cards/v1.json`, {
    id: "v1",
    title: "Video",
    type: "video",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 1,
    progress: 0,
    source: {
      kind: "file",
      type: "video",
      originalName: "video.mp4",
      assetPath: "Files/video.mp4",
    },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

const media = `document.querySelector(".reader .player-media")`;

async function playOne(size, recording) {
  const profile = await harness.makeProfile();
  const dataFolder = harness.defaultDataFolder(profile);
  await seed(dataFolder, recording);
  const app = await harness.RunningApp.start(profile);
  let sampling = true;
  let sampler = Promise.resolve();
  try {
    await app.waitForPage();
    const window = await app.xWindow();
    const session = { app, window, dataFolder, profile };
    const inPage = (js) => app.evalIn("main", js);
    const state = () =>
      inPage(
        `const m = ${media};
         return m ? { time: m.currentTime, duration: m.duration, paused: m.paused,
                      ended: m.ended, error: m.error?.code ?? null } : null;`,
      );
    const before = await processTreeMemory(app.child.pid);
    const peak = new Map();
    sampler = (async () => {
      while (sampling) {
        for (const row of await processTreeMemory(app.child.pid)) {
          if ((peak.get(row.pid)?.rssMb ?? 0) < row.rssMb) peak.set(row.pid, row);
        }
        await harness.sleep(sampleEveryMs);
      }
    })();

    await harness.openTheOnlyCard(session);
    const duration = await harness.waitFor(
      "the recording's metadata",
      async () => {
        const now = await state();
        if (now?.error) throw new Error(`the player failed: ${now.error}`);
        return Number.isFinite(now?.duration) && now.duration > 0 ? now.duration : undefined;
      },
      stepTimeoutMs,
    );
    const playedTo = async (what, from) => {
      await harness.waitFor(
        what,
        async () => {
          const now = await state();
          if (now?.ended) throw new Error(`it ended at ${now.time} s`);
          return now && now.time >= from + playSeconds ? true : undefined;
        },
        stepTimeoutMs,
      );
    };
    // Played once the element can play, as a user presses play once the first frame shows:
    // asked to play while still loading it, the engine here (with no sound device) sometimes
    // never starts.
    await harness.waitFor(
      "the element ready to play",
      async () => ((await inPage(`return ${media}.readyState`)) >= 3 ? true : undefined),
      stepTimeoutMs,
    );
    await harness.pressKeys(window, "space");
    await playedTo("playing from the start", 0);

    // The seek, timed in the page from setting the time: to its "seeked" event, and to the
    // first frame presented after it (a video-frame callback where the engine gives them,
    // else the first time update that has moved on from where the seek landed).
    const target = duration * seekFraction;
    await inPage(
      `const m = ${media};
       window.benchSeek = {};
       const started = performance.now();
       const since = () => performance.now() - started;
       m.addEventListener("seeked", () => {
         window.benchSeek.seeked = since();
         const landed = (window.benchSeek.landed = m.currentTime);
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
       m.currentTime = ${target};
       return null;`,
    );
    const seeked = await harness.waitFor(
      "the seek's end",
      async () => {
        const found = await inPage("return window.benchSeek ?? null");
        return found?.seeked !== undefined ? found : undefined;
      },
      stepTimeoutMs,
    );
    const bytes = (await stat(recording)).size;
    const shown =
      bytes >= 1024 ** 3
        ? `${(bytes / 1024 ** 3).toFixed(2)} GiB`
        : `${(bytes / 1024 ** 2).toFixed(1)} MiB`;
    console.log(`${size}: ${shown}, ${(duration / 60).toFixed(1)} min`);
    console.log(
      `  seek to ${seekFraction * 100}% (${target.toFixed(1)} s): landed ` +
        `${(seeked.landed - target).toFixed(2)} s from it, seeked after ${seeked.seeked.toFixed(0)} ms`,
    );
    const seek = await harness.waitFor(
      "the first frame after the seek",
      async () => {
        const found = await inPage("return window.benchSeek ?? null");
        return found?.frame !== undefined ? found : undefined;
      },
      stepTimeoutMs,
    );
    await playedTo("playing on after the seek", seek.landed);
    const cardFile = path.join(dataFolder, `canvases/${canvas}/.pellory/cards/v1.json`);
    const progress = await harness.waitFor("the seek's position in the card's file", async () => {
      const stored = JSON.parse(await readFile(cardFile, "utf8"));
      return stored.progress >= seekFraction ? stored.progress : undefined;
    });
    await harness.pressKeys(window, "space");
    sampling = false;
    await sampler;
    console.log(
      `  first frame after ${seek.frame.toFixed(0)} ms; played on ${playSeconds} s; ` +
        `progress stored at the seek ${progress.toFixed(4)}`,
    );
    console.log("  resident memory (MiB): before the reader opened → peak while playing");
    const idle = new Map(before.map((row) => [row.pid, row]));
    for (const pid of new Set([...idle.keys(), ...peak.keys()])) {
      const name = (peak.get(pid) ?? idle.get(pid)).name;
      const was = idle.get(pid)?.rssMb ?? 0;
      console.log(`    ${name}: ${was.toFixed(0)} → ${(peak.get(pid)?.rssMb ?? was).toFixed(0)}`);
    }
  } finally {
    sampling = false;
    await sampler;
    await app.stop();
    await harness.removeProfile(profile);
  }
}

// Each size is tried even when one before it failed; any failure fails the bench.
const work = await mkdtemp(path.join(os.tmpdir(), "media-bench-"));
try {
  for (const size of sizes) {
    console.log(`making the ${size} recording…`);
    const recording = await recordings[size](work);
    await playOne(size, recording).catch((error) => {
      console.error(`${size} failed: ${error instanceof Error ? error.message : error}`);
      process.exitCode = 1;
    });
    if (size !== "1mb") await rm(recording);
  }
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await rm(work, { recursive: true, force: true });
}
