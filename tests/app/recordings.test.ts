// Recordings in the real application: a ten-minute Opus card half listened to opens at 5:00
// and plays on without ending early, from an address on 127.0.0.1 that serves that one file
// and nothing else, and stops answering once the reader lets the file go; an hour of video of
// more than 60 MB seeks where it is sent and keeps the last seek as its progress.
import { execFileSync } from "node:child_process";
import { mkdir, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  openTheOnlyCard,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Listening";
const seconds = 600;
/** Playing time the test waits for: the engine once ended such a file after about 12 s. */
const playedSeconds = 20;

async function seedDataFolder(dataFolder: string, opus: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created);
  await mkdir(path.join(dataFolder, `canvases/${canvas}/Files`), { recursive: true });
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
    ...["-i", `sine=frequency=440:sample_rate=8000:duration=${seconds}`],
    ...["-c:a", "libopus", "-b:a", "6k", opus],
  ]);
  await write(`canvases/${canvas}/Files/Other.md`, "another file of the data folder");
  await write(`canvases/${canvas}/.pellory/cards/o1.json`, {
    id: "o1",
    title: "Lecture",
    type: "audio",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: seconds / 3600,
    progress: 0.5,
    source: {
      kind: "file",
      type: "audio",
      originalName: "lecture.opus",
      assetPath: "Files/lecture.opus",
    },
    estimate: { kind: "derived", basis: { measure: "duration", seconds } },
    createdAt: created,
    updatedAt: created,
  });
}

interface MediaState {
  src: string;
  duration: number;
  time: number;
  paused: boolean;
  ended: boolean;
}

/** A raw request to the loopback server, with the Host header given. */
function ask(
  url: URL,
  options: { path?: string; host?: string; method?: string; range?: string },
): Promise<{ status: number; body: string }> {
  return new Promise((done, failed) => {
    const request = http.request(
      {
        hostname: url.hostname,
        port: url.port,
        path: options.path ?? url.pathname,
        method: options.method ?? "GET",
        headers: { Host: options.host ?? url.host, ...(options.range && { Range: options.range }) },
      },
      (response) => {
        const chunks: Buffer[] = [];
        response.on("data", (chunk: Buffer) => chunks.push(chunk));
        response.on("end", () =>
          done({
            status: response.statusCode ?? 0,
            body: Buffer.concat(chunks).toString("latin1"),
          }),
        );
      },
    );
    request.on("error", failed);
    request.end();
  });
}

describe("recordings in the real window", () => {
  const session = useRunningApp({
    async prepare(profile) {
      const dataFolder = defaultDataFolder(profile);
      await seedDataFolder(
        dataFolder,
        path.join(dataFolder, `canvases/${canvas}/Files/lecture.opus`),
      );
      await writeFile(path.join(profile.root, "home", "secret.txt"), "outside the data folder");
    },
    xWindow: true,
  });
  let served: URL;

  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const media = () =>
    inPage<MediaState | null>(
      `const m = document.querySelector(".reader .player-media");
       return m ? { src: m.currentSrc, duration: m.duration, time: m.currentTime,
                    paused: m.paused, ended: m.ended } : null;`,
    );
  const logLines = async () => {
    const folder = path.join(session.dataFolder, `canvases/${canvas}/.pellory/log`);
    const names = await readdir(folder).catch(() => []);
    const texts = await Promise.all(names.map((name) => readFile(path.join(folder, name), "utf8")));
    return texts.join("").trim().split("\n").filter(Boolean);
  };

  test("a ten-minute Opus card at half starts at 5:00 and is not done after 20 s of playing", async () => {
    await openTheOnlyCard(session);
    const loaded = await waitFor("the player at its resume point", async () => {
      const state = await media();
      return state && state.time > 1 ? state : undefined;
    });
    served = new URL(loaded.src);
    expect(served.protocol).toBe("http:");
    expect(served.hostname).toBe("127.0.0.1");
    expect(loaded.time).toBeCloseTo(seconds / 2, 0);

    await xdotool("key", "--window", session.window, "space");
    const playedOn = await waitFor(
      "20 s of playing",
      async () => {
        const state = await media();
        if (state?.ended) throw new Error("the recording ended at " + state.time);
        return state && state.time >= seconds / 2 + playedSeconds ? state : undefined;
      },
      120_000,
    );
    expect(playedOn.ended).toBe(false);
    await xdotool("key", "--window", session.window, "space");
    const card = await waitFor("the paused position in the card's file", async () => {
      const stored = JSON.parse(
        await readFile(
          path.join(session.dataFolder, `canvases/${canvas}/.pellory/cards/o1.json`),
          "utf8",
        ),
      ) as { progress: number };
      return stored.progress > 0.5 ? stored : undefined;
    });
    expect(card.progress).toBeLessThan(0.6);
    const lines = await waitFor("the pause's progress line", async () => {
      const found = await logLines();
      return found.some((text) => text.includes('"cardId":"o1"')) ? found : undefined;
    });
    expect(lines.some((text) => text.includes('"fill":1'))).toBe(false);
  });

  test("the player's address serves its file alone, to this host only, for GET only", async () => {
    const part = await ask(served, { range: "bytes=0-3" });
    expect(part).toEqual({ status: 206, body: "OggS" });
    const other = path.join(session.dataFolder, `canvases/${canvas}/Files/Other.md`);
    const refused: [Parameters<typeof ask>[1], number][] = [
      [{ path: "/" }, 404],
      [{ path: other }, 404],
      [{ path: path.join(session.profile.root, "home", "secret.txt") }, 404],
      [{ path: `${served.pathname}/../secret.txt` }, 404],
      [{ path: served.pathname.slice(0, -1) + (served.pathname.endsWith("0") ? "1" : "0") }, 404],
      [{ host: "pellory.example:" + served.port }, 403],
      [{ host: "localhost:" + served.port }, 403],
      [{ method: "HEAD" }, 405],
      [{ method: "POST" }, 405],
    ];
    for (const [options, status] of refused) {
      const answer = await ask(served, options);
      expect([options, answer.status]).toEqual([options, status]);
      expect(answer.body).not.toContain("outside");
    }
  });

  test("the address stops answering once the reader lets the file go", async () => {
    await xdotool("key", "--window", session.window, "Escape");
    await waitFor("the released address", async () =>
      (await ask(served, { range: "bytes=0-3" })).status === 404 ? true : undefined,
    );
  });
});

/** An hour of video at about 150 kbit/s: more than 60 MB, as a recorded lecture may be. */
const hourSeconds = 3600;
const hourMinBytes = 60 * 1000 * 1000;
/** A seek lands on a key frame: this video has one every 2 s, the check allows 10 s. */
const landingToleranceS = 10;

/** A minute is encoded once and repeated by stream copy, which takes seconds, not minutes. */
async function makeHourOfVideo(file: string): Promise<void> {
  const minute = `${file}.minute.mp4`;
  const ffmpeg = (...args: string[]) =>
    execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
  ffmpeg(
    ...["-f", "lavfi", "-i", "testsrc=size=320x240:rate=10"],
    ...["-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000", "-t", "60"],
    ...["-c:v", "libx264", "-preset", "ultrafast", "-b:v", "140k", "-g", "20"],
    ...["-c:a", "aac", "-b:a", "16k", minute],
  );
  ffmpeg(
    ...["-stream_loop", String(hourSeconds / 60 - 1), "-i", minute],
    ...["-c", "copy", "-movflags", "+faststart", file],
  );
  await rm(minute);
}

describe("an hour of video in the real window", () => {
  const watching = "Watching";
  const session = useRunningApp({
    async prepare(profile) {
      const dataFolder = defaultDataFolder(profile);
      const files = path.join(dataFolder, `canvases/${watching}/Files`);
      await mkdir(files, { recursive: true });
      const video = path.join(files, "lecture.mp4");
      await makeHourOfVideo(video);
      expect((await stat(video)).size).toBeGreaterThan(hourMinBytes);
      const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
      await writeOpenCanvas(dataFolder, watching, created);
      await write(`canvases/${watching}/.pellory/cards/v1.json`, {
        id: "v1",
        title: "Lecture",
        type: "video",
        rect: { x: 0, y: 0, w: 1.2, h: 0.83 },
        hours: 1,
        progress: 0,
        source: {
          kind: "file",
          type: "video",
          originalName: "lecture.mp4",
          assetPath: "Files/lecture.mp4",
        },
        estimate: { kind: "derived", basis: { measure: "duration", seconds: hourSeconds } },
        createdAt: created,
        updatedAt: created,
      });
    },
    xWindow: true,
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const player = `document.querySelector(".reader .player-media")`;

  /** Sends the player to `time` as its controls do, and answers where the seek landed. */
  async function seekTo(time: number): Promise<number> {
    await inPage(
      `const m = ${player};
       window.landedAt = null;
       m.addEventListener("seeked", () => { window.landedAt = m.currentTime; }, { once: true });
       m.currentTime = ${time};
       return null;`,
    );
    return waitFor(
      `the seek to ${time} s`,
      async () => (await inPage<number | null>("return window.landedAt")) ?? undefined,
      60_000,
    );
  }

  test("seeks to 10%, 50% and 90% land there, the last is the card's progress, and it plays on", async () => {
    await openTheOnlyCard(session);
    const duration = await waitFor("the video's metadata", async () => {
      const seconds = await inPage<number | null>(`return ${player}?.duration ?? null`);
      return seconds !== null && Number.isFinite(seconds) && seconds > 0 ? seconds : undefined;
    });
    let landed = 0;
    for (const fraction of [0.1, 0.5, 0.9]) {
      const target = fraction * duration;
      landed = await seekTo(target);
      expect([fraction, Math.abs(landed - target) <= landingToleranceS]).toEqual([fraction, true]);
    }
    const cardFile = path.join(session.dataFolder, `canvases/${watching}/.pellory/cards/v1.json`);
    const stored = await waitFor("the last seek in the card's file", async () => {
      const card = JSON.parse(await readFile(cardFile, "utf8")) as { progress: number };
      return card.progress > 0.5 ? card.progress : undefined;
    });
    expect(Math.abs(stored - 0.9)).toBeLessThanOrEqual(0.01);

    await xdotool("key", "--window", session.window, "space");
    await waitFor(
      "playing on from 90%",
      async () => {
        const state = await inPage<{ time: number; ended: boolean }>(
          `const m = ${player}; return { time: m.currentTime, ended: m.ended };`,
        );
        if (state.ended) throw new Error("the video ended at " + state.time);
        return state.time >= landed + 2 ? true : undefined;
      },
      120_000,
    );
  });
});
