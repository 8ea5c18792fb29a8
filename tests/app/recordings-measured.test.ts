// Recordings dropped into the running application are measured in the measuring process, never
// in a window: an MP3, an MP4, an Ogg stream, a truncated video and a video whose header claims a
// hundred hours, dragged in by real drags together with a PDF, an EPUB and a Word document, five times
// over, while every core of the machine is kept busy. Each card ends measured or failed with its
// reason; the main page answers within a few seconds throughout; and the main window's web
// process loads no media pipeline (the playback plug-in a media element's pipeline maps) until a
// recording is played in the reader, where it then appears. A measuring process stopped while it
// measures a recording fails or retries only that card: the documents dropped beside it are
// measured, and the window goes on.
import { spawn, type ChildProcess } from "node:child_process";
import { copyFile, readdir, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { docx } from "../../ui/src/capture/testDocuments";
import { makeEpub, paragraphs } from "../fixtures/documents";
import { dragFiles, stageBox, type StoredCard } from "./fileDrops";
import {
  defaultDataFolder,
  pressKeys,
  sleep,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  useRunningApp,
  type AppSession,
  type RunningApp,
} from "./harness";
import { newWebProcess, webProcesses } from "./webProcesses";

const fixtures = path.resolve("tests/browser/fixtures/imports");
const created = "2026-01-05T10:00:00.000Z";
const canvas = "Listening";

/** The library a media element's pipeline maps as it loads (GStreamer's playbin). */
const playbackPlugin = "libgstplayback";
/** The main page must answer a trivial script within this, however busy the machine. */
const answersWithinMs = 5_000;
/** How often the main page is asked. */
const askEveryMs = 250;
/** Rounds of drags. */
const rounds = 5;
/** However busy the machine, every card of the rounds settles within this. */
const settledWithinMs = 8 * 60_000;
const noDurationText = "The file's duration could not be read";

/**
 * The MP4 video with its movie header claiming a hundred hours: far more than its few kilobytes
 * can hold.
 */
function lyingMp4(clip: Buffer): Buffer {
  const lying = Buffer.from(clip);
  const header = lying.indexOf("mvhd") + 4; // a version 0 header's content
  const timescale = lying.readUInt32BE(header + 12);
  lying.writeUInt32BE(timescale * 100 * 3600, header + 16);
  return lying;
}

/** What each file dropped must come to: its playing time or words, or its reason. */
interface Expected {
  seconds?: number;
  words?: boolean;
  reason?: string;
  /** Either measured or failed with a reason: a truncated file is read as far as it goes. */
  either?: boolean;
}

const dropped: Record<string, Expected> = {
  "walk.mp3": { seconds: 3.168 },
  "clip.mp4": { seconds: 4 },
  "tone.ogg": { seconds: 3 },
  "cut.mp4": { either: true },
  "claims a hundred hours.mp4": { reason: noDurationText },
  "report.pdf": { words: true },
  "tales.epub": { words: true },
  "memo.docx": { words: true },
};

/** Makes the files to drop in `folder`; answers their paths. */
async function makeFiles(folder: string): Promise<string[]> {
  const at = (name: string) => path.join(folder, name);
  await copyFile(path.join(fixtures, "tagged.mp3"), at("walk.mp3"));
  await copyFile(path.join(fixtures, "clip.mp4"), at("clip.mp4"));
  await copyFile(path.join(fixtures, "tone.ogg"), at("tone.ogg"));
  const clip = await readFile(path.join(fixtures, "clip.mp4"));
  await writeFile(at("cut.mp4"), clip.subarray(0, Math.floor(clip.length / 2)));
  await writeFile(at("claims a hundred hours.mp4"), lyingMp4(clip));
  await copyFile(path.join(fixtures, "report.pdf"), at("report.pdf"));
  const book = makeEpub({
    title: "Harbour Tales",
    chapters: [{ title: "Arrival", paragraphs: paragraphs(3, 40) }],
  });
  await writeFile(at("tales.epub"), book);
  await writeFile(at("memo.docx"), docx([["one two three"], ["four five"]]));
  return Object.keys(dropped).map(at);
}

const seededCamera = { x: 0, y: 0, zoom: 10 };

/** A recording card the canvas holds from an earlier run, left of the view's middle. */
async function seedCanvas(folder: string): Promise<void> {
  // Far enough out that the rounds' cards take a small part of the view.
  await writeOpenCanvas(folder, canvas, created, { camera: seededCamera });
  await writeDataFile(
    folder,
    `canvases/${canvas}/Files/kept.ogg`,
    await readFile(path.join(fixtures, "tone.ogg")),
  );
  await writeDataFile(folder, `canvases/${canvas}/.pellory/cards/kept.json`, {
    id: "kept",
    title: "Kept Lecture",
    type: "audio",
    rect: { x: -30, y: -4, w: 12, h: 8 },
    hours: 1,
    progress: 0,
    source: { kind: "file", type: "audio", originalName: "kept.ogg", assetPath: "Files/kept.ogg" },
    estimate: { kind: "derived", basis: { measure: "duration", seconds: 3 } },
    createdAt: created,
    updatedAt: created,
  });
}

let stress: ChildProcess | undefined;

/** Keeps every core busy, for at most `seconds`; stress-ng's workers share its process group. */
async function startStress(seconds: number): Promise<void> {
  const cores = String(os.cpus().length);
  stress = spawn("stress-ng", ["--cpu", cores, "--timeout", `${seconds}s`, "--quiet"], {
    stdio: "ignore",
    detached: true,
  });
  await new Promise<void>((started, failed) => {
    stress!.once("spawn", started);
    stress!.once("error", failed);
  });
}

function stopStress(): void {
  if (stress?.pid !== undefined && stress.exitCode === null) process.kill(-stress.pid, "SIGTERM");
  stress = undefined;
}

afterEach(stopStress);

/**
 * Asks the main page to answer a trivial script every `askEveryMs` until stopped; answers the
 * longest it took. An answer that never comes counts from when it was asked until the stop.
 */
function watchAnswers(app: RunningApp) {
  let stopped = false;
  let longest = 0;
  const watching = (async () => {
    while (!stopped) {
      const asked = Date.now();
      const answered = app.evalIn("main", "return 1").then(() => Date.now() - asked);
      const late = sleep(answersWithinMs * 2).then(() => Date.now() - asked);
      longest = Math.max(longest, await Promise.race([answered, late]));
      await sleep(askEveryMs);
    }
  })();
  return async () => {
    stopped = true;
    await watching;
    return longest;
  };
}

/** Whether a process maps the media pipeline's playback plug-in. */
async function mapsPlayback(pid: number): Promise<boolean> {
  return (await readFile(`/proc/${pid}/maps`, "utf8").catch(() => "")).includes(playbackPlugin);
}

/** The stored cards of the canvas but the seeded one; a file being written meanwhile is skipped. */
async function droppedCards(session: AppSession): Promise<StoredCard[]> {
  const folder = path.join(session.dataFolder, "canvases", canvas, ".pellory", "cards");
  const names = (await readdir(folder).catch(() => [] as string[])).filter(
    (name) => name.endsWith(".json") && name !== "kept.json",
  );
  const read = await Promise.all(
    names.map((name) =>
      readFile(path.join(folder, name), "utf8").then(
        (text) => JSON.parse(text) as StoredCard,
        () => undefined,
      ),
    ),
  );
  return read.filter((card) => card !== undefined);
}

/** The stored cards of the files dropped, once `count` are there and none is pending any more. */
async function settledCards(session: AppSession, count: number, withinMs = settledWithinMs) {
  let seen = "none yet";
  try {
    return await waitFor(
      `${count} dropped cards measured or failed`,
      async () => {
        const cards = await droppedCards(session);
        const pending = cards.filter((card) => card.estimate.kind === "pending");
        seen = `${cards.length} cards, pending: ${pending.map((c) => c.source.assetPath).join(", ")}`;
        return cards.length === count && pending.length === 0 ? cards : undefined;
      },
      withinMs,
    );
  } catch (error) {
    throw new Error(`${String(error)}; last seen ${seen}`);
  }
}

/** Waits for the cards of the drops so far: a drop's cards are written before its copies. */
async function landed(session: AppSession, count: number): Promise<void> {
  let seen = "";
  try {
    await waitFor(`${count} dropped cards`, async () => {
      const cards = await droppedCards(session);
      const attached = [...cards, await readKept(session)].flatMap((card) =>
        (card.attachments ?? []).map(
          (attachment) =>
            `${attachment.name} on ${card.source.originalName} ${JSON.stringify(card.rect)}`,
        ),
      );
      seen = `${cards.length} cards, attachments: ${attached.join(", ")}`;
      return cards.length >= count ? true : undefined;
    });
  } catch (error) {
    throw new Error(`${String(error)}; last seen ${seen}`);
  }
}

async function readKept(session: AppSession): Promise<StoredCard> {
  const file = path.join(session.dataFolder, "canvases", canvas, ".pellory", "cards", "kept.json");
  return JSON.parse(await readFile(file, "utf8")) as StoredCard;
}

function checkOutcome(card: StoredCard): void {
  const name = card.source.originalName ?? "";
  const expected = dropped[name];
  const { estimate } = card;
  const what = `${name} (${card.source.assetPath}): ${JSON.stringify(estimate)}`;
  expect(expected, what).toBeDefined();
  if (expected.reason !== undefined) {
    expect(estimate, what).toEqual({ kind: "failed", reason: expected.reason });
  } else if (expected.either) {
    if (estimate.kind === "failed") expect(estimate.reason, what).toBeTruthy();
    else expect(estimate.basis?.seconds, what).toBeGreaterThan(0);
  } else if (expected.words) {
    expect(estimate, what).toMatchObject({ kind: "derived", basis: { measure: "words" } });
  } else {
    expect(estimate.kind, what).toBe("derived");
    expect(estimate.basis?.seconds, what).toBeCloseTo(expected.seconds!, 1);
  }
}

/**
 * Opens the recording of the earlier run in the reader as a user finds it among many cards: by
 * searching its title, which selects it and brings it close, and pressing Return.
 */
async function openKeptCard(session: AppSession): Promise<void> {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  await pressKeys(session.window, "Escape", "slash");
  await waitFor("the search box", async () =>
    (await inPage<boolean>(`return document.activeElement?.classList.contains("search-input")`))
      ? true
      : undefined,
  );
  await xdotool("type", "--delay", "40", "Kept Lecture");
  await waitFor("the card found", async () =>
    (await inPage<string | null>(
      `return document.querySelector(".search-row .search-title")?.textContent ?? null`,
    )) === "Kept Lecture"
      ? true
      : undefined,
  );
  await pressKeys(session.window, "Return");
  await waitFor("the card close", async () =>
    (await inPage<boolean>(`return !!document.querySelector('.near-card[data-card-id="kept"]')`))
      ? true
      : undefined,
  );
  await pressKeys(session.window, "Return");
  await waitFor("the reader's player", async () =>
    (await inPage<boolean>(`return !!document.querySelector(".reader .player-media")`))
      ? true
      : undefined,
  );
}

type Box = { left: number; top: number; width: number; height: number };

/**
 * The spot of the stage farthest from every card, as a user drops where the canvas is empty:
 * a round's cards are packed again as each is measured, and a cluster moved clear of another
 * may come to lie where a fixed spot was, which would attach the next drop's files to a card.
 * The cards' places are those stored (a drop's are written before its copies), seen through
 * the view the page keeps.
 */
async function clearSpot(session: AppSession, stage: Box): Promise<{ x: number; y: number }> {
  const kept = await session.app.evalIn<{ camera?: { x: number; y: number; zoom: number } } | null>(
    "main",
    `return JSON.parse(sessionStorage.getItem("pellory:place") ?? "null");`,
  );
  const camera = kept?.camera ?? seededCamera;
  const cards = [...(await droppedCards(session)), await readKept(session)];
  const boxes = cards.map(({ rect }) => ({
    left: (rect.x - camera.x) * camera.zoom + stage.width / 2,
    top: (rect.y - camera.y) * camera.zoom + stage.height / 2,
    right: (rect.x + rect.w - camera.x) * camera.zoom + stage.width / 2,
    bottom: (rect.y + rect.h - camera.y) * camera.zoom + stage.height / 2,
  }));
  const apart = (x: number, y: number) =>
    Math.min(
      ...boxes.map((box) =>
        Math.hypot(
          Math.max(box.left - x, 0, x - box.right),
          Math.max(box.top - y, 0, y - box.bottom),
        ),
      ),
    );
  const edge = 80;
  const candidates: { x: number; y: number }[] = [];
  for (let x = edge; x <= stage.width - edge; x += 20) {
    for (let y = edge; y <= stage.height - edge; y += 20) candidates.push({ x, y });
  }
  // Only where the stage itself takes the drop: not where a bar or panel lies over it.
  const open = await session.app.evalIn<boolean[]>(
    "main",
    `const stage = document.querySelector(".stage");
     const box = stage.getBoundingClientRect();
     return ${JSON.stringify(candidates)}.map(({ x, y }) =>
       stage.contains(document.elementFromPoint(box.left + x, box.top + y)));`,
  );
  let best = { x: stage.width / 2, y: stage.height / 2, apart: -1 };
  candidates.forEach(({ x, y }, index) => {
    if (!open[index]) return;
    const d = apart(x, y);
    if (d > best.apart) best = { x, y, apart: d };
  });
  const seen = JSON.stringify(cards.map((card) => [card.source.originalName, card.rect]));
  expect(best.apart, `no clear spot on the stage among ${seen}`).toBeGreaterThan(60);
  return { x: Math.round(stage.left + best.x), y: Math.round(stage.top + best.y) };
}

describe("recordings dropped among documents on a busy machine", () => {
  const session = useSession();

  test(
    "are measured outside the window, which answers throughout and plays only when asked",
    async () => {
      const { app } = session;
      const windows = [...(await webProcesses(app.child.pid!)).keys()];
      expect(windows.length).toBeGreaterThan(0);
      const files = await makeFiles(session.profile.root);
      await startStress(settledWithinMs / 1000 + 120);
      const answered = watchAnswers(app);
      let cards: StoredCard[];
      try {
        const stage = await stageBox(app);
        for (let round = 0; round < rounds; round++) {
          await dragFiles(app, files, await clearSpot(session, stage));
          await landed(session, (round + 1) * files.length);
          for (const window of windows) expect(await mapsPlayback(window)).toBe(false);
        }
        cards = await settledCards(session, rounds * files.length);
        for (const window of windows) expect(await mapsPlayback(window)).toBe(false);
      } finally {
        stopStress();
      }
      expect(await answered()).toBeLessThan(answersWithinMs);
      for (const card of cards) checkOutcome(card);
      const recordings = cards.filter((card) => card.source.originalName === "walk.mp3");
      expect(
        recordings.every((card) => (card as { waveform?: number[] }).waveform?.length === 480),
      ).toBe(true);
      expect(cards.filter((c) => c.source.originalName === "clip.mp4").every((c) => c.cover)).toBe(
        true,
      );
      // The windows' processes are those of the start: none was ended and loaded again.
      const now = await webProcesses(app.child.pid!);
      for (const window of windows) expect(now.has(window)).toBe(true);
      expect(app.said.stderr).not.toContain("the page of the window main ended");

      // Played in the reader, a recording loads the pipeline in the window: the check above can
      // see it.
      await openKeptCard(session);
      await pressKeys(session.window, "space");
      await waitFor("the window's media pipeline", async () => {
        for (const window of windows) if (await mapsPlayback(window)) return true;
        return undefined;
      });
    },
    settledWithinMs + 5 * 60_000,
  );
});

describe("a measuring process stopped while it measures a recording", () => {
  const session = useSession();

  test("fails or retries only that card; the documents beside it are measured", async () => {
    const { app } = session;
    const root = app.child.pid!;
    const windows = new Set((await webProcesses(root)).keys());
    const files = await makeFiles(session.profile.root);
    const recording = files.find((file) => file.endsWith("walk.mp3"))!;
    const documents = files.filter((file) => /\.(pdf|epub|docx)$/.test(file));
    const answered = watchAnswers(app);
    const stage = await stageBox(app);
    // The drag starts a measuring process as it comes over the window; stopped as soon as it
    // runs, it holds the recording's job from the drop on.
    const stopped = newWebProcess(root, windows, "the recording's measuring").then((pid) => {
      process.kill(pid, "SIGSTOP");
      return pid;
    });
    await dragFiles(app, [recording], await clearSpot(session, stage));
    const measuring = await stopped;
    try {
      // Its card stored, the documents' spot is found clear of it.
      await landed(session, 1);
      await dragFiles(app, documents, await clearSpot(session, stage));
      await waitFor("the documents measured beside it", async () => {
        const cards = (await droppedCards(session)).filter((card) =>
          /\.(pdf|epub|docx)$/.test(card.source.originalName ?? ""),
        );
        const measured = cards.filter((card) => card.estimate.kind === "derived");
        return measured.length === documents.length ? true : undefined;
      });
      const cards = await settledCards(session, 1 + documents.length);
      const walk = cards.find((card) => card.source.originalName === "walk.mp3")!;
      if (walk.estimate.kind === "failed") {
        expect(walk.estimate.reason).toBe(
          "Measuring the file made no progress for 30 seconds, so Pellory stopped it",
        );
      } else {
        checkOutcome(walk);
      }
      for (const card of cards) checkOutcome(card);
    } finally {
      // Ended by the host by now; a process still there goes on, to be ended with the app.
      try {
        process.kill(measuring, "SIGCONT");
      } catch {
        // gone
      }
    }
    expect(await answered()).toBeLessThan(answersWithinMs);
    for (const window of windows) expect((await webProcesses(root)).has(window)).toBe(true);
  });
});

/** A running application over the seeded canvas, its X window found for real input. */
function useSession(): AppSession {
  return useRunningApp({
    prepare: (profile) => seedCanvas(defaultDataFolder(profile)),
    xWindow: true,
  });
}
