// The reader keeps what the user has done under a window manager, with real keys and clicks:
// a finished audio or video card opened, closed, played for a few seconds and paused is still
// finished, with no progress logged for it, also after a restart; recordings attached to a card
// play in the attachment viewer; a book whose pages were turned just before Escape opens again
// at the page turned to.
import { execFileSync } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { beforeEach, describe, expect, test } from "vitest";
import { makeEpub, paragraphs } from "../fixtures/documents";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  openCardWithReturn,
  pressKeys,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type AppSession,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Finished";
/** The recordings' length: a few seconds of playing are a few hundredths of it. */
const seconds = 60;
/** Playing time before the pause. */
const playedSeconds = 3;
const bookProgress = 0.37;

const ffmpeg = (...args: string[]) =>
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
const tone = ["-f", "lavfi", "-i", `sine=frequency=440:sample_rate=8000:duration=${seconds}`];

function makeMp3(file: string): void {
  ffmpeg(...tone, "-c:a", "libmp3lame", "-b:a", "16k", file);
}

function makeMp4(file: string): void {
  ffmpeg(
    ...["-f", "lavfi", "-i", `testsrc=size=160x120:rate=10:duration=${seconds}`],
    ...tone,
    ...["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "20"],
    ...["-c:a", "aac", "-b:a", "16k", "-movflags", "+faststart", file],
  );
}

/** The cards stand in a row, each shown close up by the canvas's camera. */
function card(id: string, place: number, fields: Record<string, unknown>) {
  return {
    id,
    rect: { x: place * 2.5, y: 0, w: 2, h: 2.5 },
    hours: 1,
    progress: 0,
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
    ...fields,
  };
}

function recordingCard(id: string, type: "audio" | "video", place: number) {
  const name = type === "audio" ? "talk.mp3" : "film.mp4";
  return card(id, place, {
    title: type === "audio" ? "A finished talk" : "A finished film",
    type,
    hours: seconds / 3600,
    progress: 1,
    source: { kind: "file", type, originalName: name, assetPath: `Files/${name}` },
    estimate: { kind: "derived", basis: { measure: "duration", seconds } },
  });
}

/** The progress lines the data folder starts with. */
const seededLines: string[] = [];

/** One progress line as the app writes it, for a card finished an hour ago. */
function finishedLine(id: string, title: string, type: string): string {
  const at = new Date(Date.now() - 3600_000).toISOString();
  return JSON.stringify({ at, cardId: id, fill: 1, doneHours: seconds / 3600, title, type });
}

async function seedDataFolder(dataFolder: string): Promise<void> {
  const canvasFolder = path.join(dataFolder, "canvases", canvas);
  const write = (file: string, value: unknown) => writeDataFile(canvasFolder, file, value);
  await writeOpenCanvas(dataFolder, canvas, created, { camera: { x: 4.75, y: 1.25, zoom: 125 } });
  await writeDataFile(dataFolder, "pellory.json", {
    formatVersion: 2,
    createdAt: created,
    lastOpenedCanvasId: canvas,
    settings: { bookView: "pages" },
  });
  await write("Files/talk.mp3", "");
  makeMp3(path.join(canvasFolder, "Files/talk.mp3"));
  makeMp4(path.join(canvasFolder, "Files/film.mp4"));
  await write("Attachments/Kept/song.mp3", "");
  makeMp3(path.join(canvasFolder, "Attachments/Kept/song.mp3"));
  makeMp4(path.join(canvasFolder, "Attachments/Kept/clip.mp4"));
  await write(".pellory/cards/a1.json", recordingCard("a1", "audio", 0));
  await write(".pellory/cards/v1.json", recordingCard("v1", "video", 1));
  await write(
    ".pellory/cards/k1.json",
    card("k1", 2, {
      title: "Kept",
      type: "task",
      source: { kind: "manual" },
      attachments: [
        {
          id: "s",
          kind: "file",
          name: "song.mp3",
          path: "Attachments/Kept/song.mp3",
          addedAt: created,
        },
        {
          id: "c",
          kind: "file",
          name: "clip.mp4",
          path: "Attachments/Kept/clip.mp4",
          addedAt: created,
        },
      ],
    }),
  );
  const chapters = ["One", "Two", "Three", "Four", "Five"].map((title) => ({
    title,
    paragraphs: paragraphs(12, 60, title),
  }));
  await write("Files/book.epub", makeEpub({ chapters }));
  await write(
    ".pellory/cards/b1.json",
    card("b1", 3, {
      title: "A long book",
      type: "book",
      hours: 10,
      progress: bookProgress,
      source: {
        kind: "file",
        type: "epub",
        originalName: "book.epub",
        assetPath: "Files/book.epub",
      },
    }),
  );
  seededLines.push(
    finishedLine("a1", "A finished talk", "audio"),
    finishedLine("v1", "A finished film", "video"),
  );
  const month = new Date().toISOString().slice(0, 7);
  await write(`.pellory/log/${month}.jsonl`, seededLines.join("\n") + "\n");
}

interface MediaState {
  time: number;
  duration: number;
  ready: number;
  paused: boolean;
  pauses: number;
  error: number | null;
}

/** The state of the media element the selector finds, with the pauses it has had since it was watched. */
function mediaState(session: AppSession, selector: string): Promise<MediaState | null> {
  return session.app.evalIn<MediaState | null>(
    "main",
    `const m = document.querySelector(${JSON.stringify(selector)});
     if (!m) return null;
     if (m.pauses === undefined) {
       m.pauses = 0;
       m.addEventListener("pause", () => (m.pauses += 1));
     }
     return { time: m.currentTime, duration: m.duration, ready: m.readyState, paused: m.paused,
              pauses: m.pauses, error: m.error?.code ?? null };`,
  );
}

/** Waits until the media element the selector finds can play, failing at once on its error. */
function readyToPlay(session: AppSession, selector: string, what: string): Promise<MediaState> {
  return waitFor(what, async () => {
    const state = await mediaState(session, selector);
    if (state?.error) throw new Error(`the media element failed with error ${state.error}`);
    return state && Number.isFinite(state.duration) && state.ready >= 3 ? state : undefined;
  });
}

/** Waits until the media element has played `played` seconds on from `from`. */
function playedOn(session: AppSession, selector: string, from: number, played: number) {
  return waitFor(`${played} s of playing`, async () => {
    const state = await mediaState(session, selector);
    if (state?.error) throw new Error(`the media element failed with error ${state.error}`);
    return state && state.time >= from + played ? state : undefined;
  });
}

/** The status a GET of the first bytes at the address answers with. */
function statusOf(address: string): Promise<number> {
  return new Promise((done, failed) => {
    const request = http.get(address, { headers: { Range: "bytes=0-3" } }, (response) => {
      response.resume();
      done(response.statusCode ?? 0);
    });
    request.on("error", failed);
  });
}

describe("what the reader keeps, under a window manager", () => {
  useWindowManager();
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const canvasFolder = () => path.join(session.dataFolder, "canvases", canvas);
  const storedCard = async (id: string) =>
    JSON.parse(await readFile(path.join(canvasFolder(), `.pellory/cards/${id}.json`), "utf8")) as {
      progress: number;
    };
  const logLines = async () => {
    const folder = path.join(canvasFolder(), ".pellory/log");
    const names = (await readdir(folder)).sort();
    const texts = await Promise.all(names.map((name) => readFile(path.join(folder, name), "utf8")));
    return texts.join("").split("\n").filter(Boolean);
  };
  /** The book's page line after its pages were turned. */
  let turnedTo = "";
  const linesOf = async (...ids: string[]) =>
    (await logLines()).filter((line) => ids.includes(JSON.parse(line).cardId));

  const whereLine = () =>
    inPage<string>(`return document.querySelector(".reader .reader-where")?.textContent ?? ""`);
  const pageLine = () =>
    inPage<string>(`return document.querySelector(".reader-page-line")?.textContent ?? ""`);
  /** The reader's page, "closed" once it is hidden. */
  const readerPage = () =>
    inPage<string>(
      `const reader = document.querySelector(".reader");
       if (!reader || reader.hidden) return "closed";
       const book = document.querySelector(".reader-book");
       return [...book.classList].find((name) => name.startsWith("on-")) ?? "";`,
    );
  /** Presses Escape, a page back each time, until the reader has closed. */
  async function closeReader(): Promise<void> {
    for (let page = await readerPage(); page !== "closed";) {
      const before = page;
      await pressKeys(session.window, "Escape");
      page = await waitFor(`Escape on the reader's ${before}`, async () => {
        const now = await readerPage();
        return now !== before ? now : undefined;
      });
    }
  }

  // Each test starts on the canvas, also when the one before it failed with the reader open.
  beforeEach(closeReader);

  test.each([
    ["audio", "a1"],
    ["video", "v1"],
  ])("a finished %s card opened, closed, played and paused is still finished", async (_, id) => {
    const player = ".reader .player-media";
    await openCardWithReturn(session, id);
    const opened = await readyToPlay(session, player, "the finished recording ready to play");
    expect(opened.time).toBe(0);
    expect(await whereLine()).toBe("Done");
    await closeReader();

    await openCardWithReturn(session, id);
    await readyToPlay(session, player, "the recording ready to play again");
    expect(await whereLine()).toBe("Done");
    await pressKeys(session.window, "space");
    const played = await playedOn(session, player, 0, playedSeconds);
    await pressKeys(session.window, "space");
    await waitFor("the pause", async () => {
      const state = await mediaState(session, player);
      return state && state.pauses > played.pauses ? true : undefined;
    });
    expect(await whereLine()).toBe("Done");
    await closeReader();
    expect(await linesOf("a1", "v1")).toEqual(seededLines);
  });

  test.each([
    ["MP3", "audio"],
    ["MP4", "video"],
  ])("an attached %s plays in the attachment viewer", async (_, kind) => {
    const selector = `.viewer-media.is-${kind}`;
    await openCardWithReturn(session, "k1");
    await pressKeys(session.window, "g");
    const tile = await waitFor("the attachment's tile", () =>
      inPage<{ x: number; y: number } | null>(
        `const tile = document.querySelector(".reader .att-tile.is-${kind}");
         // The book grows out of the card: the tile is where it stays once that has ended.
         const book = document.querySelector(".reader.is-open .reader-book");
         if (!tile || !book || book.getAnimations().length > 0) return null;
         const box = tile.getBoundingClientRect();
         return box.width === 0 ? null
           : { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      ).then((at) => at ?? undefined),
    );
    await session.app.movePointer(session.window, tile);
    await session.app.click(tile);
    const ready = await waitFor("the attachment's length", async () => {
      const state = await mediaState(session, selector);
      if (state?.error) throw new Error(`the media element failed with error ${state.error}`);
      return state && Number.isFinite(state.duration) ? state : undefined;
    });
    const address = await inPage<string>(`return document.querySelector("${selector}").src`);
    expect(new URL(address).host).toMatch(/^127\.0\.0\.1:\d+$/);
    // Played as its own controls would play it.
    await inPage(`document.querySelector("${selector}").play(); return null;`);
    await playedOn(session, selector, ready.time, 1);
    await closeReader();
    await waitFor("the attachment's address let go", async () =>
      (await statusOf(address)) === 404 ? true : undefined,
    );
  });

  test("a book turned two pages and closed at once opens again at the page turned to", async () => {
    await openCardWithReturn(session, "b1");
    // The spread that holds the card's place, which begins a little before it.
    const opened = await waitFor("the book at its place", async () => {
      const line = await pageLine();
      return /^Two · \d+%$/.test(line) ? line : undefined;
    });
    let line = opened;
    for (const turn of [1, 2]) {
      const before = line;
      await pressKeys(session.window, "Next");
      line = await waitFor(`page turn ${turn}`, async () => {
        const now = await pageLine();
        return now !== before ? now : undefined;
      });
    }
    turnedTo = line;
    await closeReader();
    await openCardWithReturn(session, "b1");
    await waitFor(`the book opened again at “${line}”`, async () =>
      (await pageLine()) === line ? true : undefined,
    );
    await closeReader();
  });

  test("after a restart the finished recordings are still finished and the book at its page", async () => {
    await session.restart();
    expect((await storedCard("a1")).progress).toBe(1);
    expect((await storedCard("v1")).progress).toBe(1);
    expect(await linesOf("a1", "v1")).toEqual(seededLines);
    const percent = Number(/(\d+)%$/.exec(turnedTo)?.[1]);
    expect(percent).toBeGreaterThan(bookProgress * 100);
    expect(Math.floor((await storedCard("b1")).progress * 100)).toBe(percent);
  });
});
