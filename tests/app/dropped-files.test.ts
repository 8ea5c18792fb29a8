// Files dragged in from a file manager, as a user drags them: the host copies each into the
// data folder from the file itself, so a recording larger than a gigabyte becomes a measured
// card; and a drop followed at once by the end of the application is there after the next
// start, each file on its card (or its card failed with its reason), with no file left in
// "Attachments" that no card lists.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { copyFile, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { wholeReadMaxBytes } from "../../ui/src/capture/media";
import {
  sleep,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type AppSession,
  type RunningApp,
} from "./harness";

const dragSourceBin = path.resolve(
  process.env.PELLORY_DRAG_SOURCE ?? "build/tests/host/pellory_drag_source",
);
/** Where the stand-in file manager's window lies: right of the 1280-pixel main window. */
const sourceAt = { x: 1500, y: 100 };
/** Pointer steps from the file manager to the drop point, as a hand moves. */
const dragSteps = 12;

interface StoredAttachment {
  id: string;
  kind: string;
  name?: string;
  path?: string;
  copying?: boolean;
}

interface StoredCard {
  id: string;
  title: string;
  cover?: string;
  estimate: { kind: string; reason?: string; basis?: { measure: string; seconds?: number } };
  source: { kind: string; originalName?: string; assetPath?: string };
  attachments?: StoredAttachment[];
}

/** Drags the files from a stand-in file manager to the point of the page and lets go. */
async function dragFiles(
  app: RunningApp,
  files: string[],
  to: { x: number; y: number },
): Promise<void> {
  const source: ChildProcess = spawn(
    dragSourceBin,
    [String(sourceAt.x), String(sourceAt.y), ...files],
    {
      // Without the accessibility bus of a desktop, asking for it only costs its time-out.
      env: { ...process.env, NO_AT_BRIDGE: "1" },
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  let said = "";
  source.stdout?.setEncoding("utf8").on("data", (text: string) => (said += text));
  try {
    await waitFor("the file manager's window", async () =>
      said.includes("ready") ? true : undefined,
    );
    await app.evalIn(
      "main",
      `window.__pelloryDragSeen = false;
       window.addEventListener("dragover", () => (window.__pelloryDragSeen = true), { capture: true, once: true });
       return null;`,
    );
    const window = await app.windowInfo("main");
    const end = { x: window.x + to.x, y: window.y + to.y };
    const start = { x: sourceAt.x + 60, y: sourceAt.y + 60 };
    await xdotool("mousemove", String(start.x), String(start.y));
    await xdotool("mousedown", "1");
    for (let step = 1; step <= dragSteps; step++) {
      const x = Math.round(start.x + ((end.x - start.x) * step) / dragSteps);
      const y = Math.round(start.y + ((end.y - start.y) * step) / dragSteps);
      await xdotool("mousemove", String(x), String(y));
      await sleep(20); // a drag is a stream of moves, each answered by the target
    }
    // The view asks for the drag's data as it enters and tells the page of the drag once it has
    // it: a drop before then is one it refuses, as it would a user's.
    await waitFor("the drag over the page", () =>
      app
        .evalIn<boolean>("main", "return window.__pelloryDragSeen")
        .then((seen) => seen || undefined),
    );
    await xdotool("mousemove", String(end.x + 1), String(end.y));
    await xdotool("mousemove", String(end.x), String(end.y));
    await xdotool("mouseup", "1");
    // The file manager hears that the drag ended once the application has taken the drop.
    await waitFor("the end of the drag", async () => (said.includes("dropped") ? true : undefined));
  } finally {
    source.kill();
  }
}

/** The stage's box in the page. */
function stageBox(app: RunningApp) {
  return app.evalIn<{ left: number; top: number; width: number; height: number }>(
    "main",
    `const box = document.querySelector(".stage").getBoundingClientRect();
     return { left: box.left, top: box.top, width: box.width, height: box.height };`,
  );
}

async function storedCards(canvasFolder: string): Promise<StoredCard[]> {
  const folder = path.join(canvasFolder, ".pellory", "cards");
  const names = await readdir(folder).catch(() => [] as string[]);
  return Promise.all(
    names.map(async (name) => JSON.parse(await readFile(path.join(folder, name), "utf8"))),
  );
}

/** Every file below the folder, as paths relative to `base`. */
async function filesBelow(folder: string, base: string): Promise<string[]> {
  const entries = await readdir(folder, { withFileTypes: true }).catch(() => []);
  const found: string[] = [];
  for (const entry of entries) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...(await filesBelow(full, base)));
    else found.push(path.relative(base, full));
  }
  return found;
}

describe("files brought in from outside", () => {
  const session = useRunningApp({ xWindow: true });

  test("is copied by the host and becomes a card measured to its playing time", async () => {
    // A cheap encode that writes every byte: 5,800 seconds of 48 kHz stereo PCM, about 1.1 GB,
    // with its movie box at the end, as a plain encoder leaves it.
    const seconds = 5800;
    const film = path.join(session.profile.root, "long lecture.mov");
    execFileSync("ffmpeg", [
      ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
      ...["-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", String(seconds)],
      ...["-c:a", "pcm_s16le", film],
    ]);
    const size = (await stat(film)).size;
    expect(size).toBeGreaterThan(1024 ** 3);

    const stage = await stageBox(session.app);
    await dragFiles(session.app, [film], {
      x: Math.round(stage.left + stage.width / 2),
      y: Math.round(stage.top + stage.height / 2),
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor(
      "the measured card",
      async () => {
        const [found] = await storedCards(canvas);
        return found && found.estimate.kind !== "pending" ? found : undefined;
      },
      300_000,
    );
    expect(card).toMatchObject({
      title: "long lecture",
      estimate: { kind: "derived", basis: { measure: "duration" } },
      source: { kind: "file", assetPath: "Files/long lecture.mov" },
    });
    expect(card.estimate.basis?.seconds).toBeCloseTo(seconds, 0);
    expect((await stat(path.join(canvas, "Files", "long lecture.mov"))).size).toBe(size);
  }, 600_000);

  test("a video too large to read whole takes a frame of itself as its cover", async () => {
    // About 100 MB of JPEG frames: past what is read whole, so it plays from where it lies.
    const video = path.join(session.profile.root, "walk.mov");
    execFileSync("ffmpeg", [
      ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
      ...["-i", "testsrc2=size=1280x720:rate=30", "-t", "45"],
      ...["-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj420p", video],
    ]);
    expect((await stat(video)).size).toBeGreaterThan(wholeReadMaxBytes);
    const stage = await stageBox(session.app);
    await dragFiles(session.app, [video], {
      x: Math.round(stage.left + stage.width * 0.85),
      y: Math.round(stage.top + stage.height * 0.2),
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor("the measured video", async () => {
      const found = (await storedCards(canvas)).find((c) => c.source.originalName === "walk.mov");
      return found && found.estimate.kind !== "pending" ? found : undefined;
    });
    expect(card.estimate.basis?.seconds).toBeCloseTo(45, 0);
    expect(card.cover).toMatch(/\.jpg$/);
  });

  test("a file chosen with File… on a new card is copied by the host and measured", async () => {
    const { app, window } = session;
    const chosen = path.join(session.profile.root, "chosen report.pdf");
    await copyFile(path.resolve("tests/browser/fixtures/imports/report.pdf"), chosen);
    await xdotool("windowactivate", "--sync", window).catch(() => "");
    await xdotool("key", "--window", window, "n");
    // The row stands above the new card once that has flown into place.
    const fileKey = () =>
      app.evalIn<{ x: number; y: number } | null>(
        "main",
        `const key = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("File…"));
         if (!key) return null;
         const box = key.getBoundingClientRect();
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      );
    let last = "";
    const at = await waitFor("the File… key at rest", async () => {
      const point = await fileKey();
      const seen = JSON.stringify(point);
      const still = point !== null && seen === last;
      last = seen;
      return still ? point : undefined;
    });
    await app.movePointer(window, at);
    await app.click(at);
    // The host's own dialog: the path typed in its location field, as a user may.
    const dialog = await waitFor(
      "the file dialog",
      async () =>
        (await xdotool("search", "--name", "^Choose files$").catch(() => "")).split("\n")[0] ||
        undefined,
    );
    await xdotool("windowfocus", "--sync", dialog);
    await xdotool("key", "ctrl+l");
    await xdotool("type", "--delay", "5", chosen);
    // The dialog takes the path once it has looked it up: until then Return does nothing.
    await waitFor("the dialog to take the path", async () => {
      await xdotool("key", "Return");
      const open = await xdotool("search", "--name", "^Choose files$").catch(() => "");
      return open === "" ? true : undefined;
    });
    const canvas = path.join(session.dataFolder, "canvases", "My canvas");
    const card = await waitFor("the chosen file's card", async () => {
      const found = (await storedCards(canvas)).find(
        (c) => c.source.originalName === "chosen report.pdf",
      );
      return found && found.estimate.kind !== "pending" ? found : undefined;
    });
    expect(card).toMatchObject({
      title: "A Small Report",
      estimate: { kind: "derived", basis: { measure: "words" } },
      source: { assetPath: "Files/chosen report.pdf" },
    });
    const copy = await readFile(path.join(canvas, "Files", "chosen report.pdf"));
    expect(copy.equals(await readFile(chosen))).toBe(true);
  });
});

// --- Ending right after a drop --------------------------------------------------------------

const created = "2026-01-05T10:00:00.000Z";
const canvasName = "Drops";

/** A canvas with one large card left of the view's middle and room to its right. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, canvasName, created, { camera: { x: 0, y: 0, zoom: 80 } });
  await write(`canvases/${canvasName}/.pellory/cards/host.json`, {
    id: "host",
    title: "Host",
    type: "task",
    rect: { x: -7, y: -2.5, w: 6, h: 4 },
    hours: 24,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

type Target = "a card" | "the open reader" | "an empty spot";

/** The ways the application is asked to end. */
const endings: Record<string, (app: RunningApp) => void> = {
  "the quit command": (app) =>
    void app
      .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
      .catch(() => null),
  "a termination signal": (app) => void app.child.kill("SIGTERM"),
  "closing the main window": (app) =>
    void app
      .evalIn(
        "main",
        `void window.__PELLORY_INTERNALS__.invoke("window.close", { label: "main" }); return null;`,
      )
      .catch(() => null),
};

const targets: Target[] = ["a card", "the open reader", "an empty spot"];
const delays = [0, 20];
const cases = targets.flatMap((target) =>
  Object.keys(endings).flatMap((ending) => delays.map((delay) => ({ target, ending, delay }))),
);

/**
 * A text file of a few words and a long tail that counts as one: megabytes, so that its copy
 * takes a moment, yet the card it makes is a small one that leaves the next spot clear.
 */
function textOf(index: number): string {
  return `Case ${index}, read at once. ` + "x".repeat(4 * 1024 * 1024);
}

describe("ending right after a drop", () => {
  const session: AppSession = useRunningApp({
    xWindow: true,
    prepare: (profile) => seedDataFolder(path.join(profile.root, "home", "Documents", "Pellory")),
  });
  const canvas = () => path.join(session.dataFolder, "canvases", canvasName);
  let emptySpots = 0;

  afterAll(async () => {
    // No file in "Attachments" or "Files" that no card lists, once every case has ended.
    const cards = await storedCards(canvas());
    const listed = new Set(
      cards.flatMap((card) => [
        ...(card.attachments ?? []).map((a) => a.path),
        card.source.assetPath,
      ]),
    );
    for (const folder of ["Attachments", "Files"]) {
      for (const file of await filesBelow(path.join(canvas(), folder), canvas())) {
        expect(listed.has(file), `${file} is listed by a card`).toBe(true);
      }
    }
  });

  /** The page point where the case drops its file, with the reader opened for it. */
  async function dropPoint(app: RunningApp, target: Target): Promise<{ x: number; y: number }> {
    const host = await waitFor("the card Host close up", () =>
      app
        .evalIn<{ x: number; y: number } | null>(
          "main",
          `const card = [...document.querySelectorAll(".near-card")]
           .find((element) => element.textContent.includes("Host"));
         if (!card) return null;
         const box = card.getBoundingClientRect();
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
        )
        .then((point) => point ?? undefined),
    );
    if (target === "a card") return host;
    const stage = await stageBox(app);
    if (target === "an empty spot") {
      // Each case its own spot right of the card, clear of the cards earlier cases made.
      const spot = emptySpots++;
      return {
        x: Math.round(stage.left + stage.width * (0.58 + 0.13 * (spot % 3))),
        y: Math.round(stage.top + stage.height * (spot < 3 ? 0.3 : 0.72)),
      };
    }
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await app.movePointer(session.window, host);
    await app.click(host);
    await xdotool("key", "--window", session.window, "Return");
    await waitFor("the reader on Host", () =>
      app
        .evalIn<boolean>("main", `return !!document.querySelector(".reader.is-open")`)
        .then((open) => open || undefined),
    );
    return {
      x: Math.round(stage.left + stage.width / 2),
      y: Math.round(stage.top + stage.height / 2),
    };
  }

  test.each(cases.map((c, index) => ({ ...c, index: index + 1 })))(
    "a file dropped on $target, then $ending after $delay ms",
    async ({ target, ending, delay, index }) => {
      const app = session.app.child.exitCode === null ? session.app : await session.start();
      const name = `case ${index}.txt`;
      const file = path.join(session.profile.root, name);
      await writeFile(file, textOf(index));
      const at = await dropPoint(app, target);
      await dragFiles(app, [file], at);
      if (delay > 0) await sleep(delay);
      endings[ending](app);
      expect((await app.exited).code).toBe(0);

      await session.start();
      const expected = await readFile(file);
      if (target === "an empty spot") {
        const card = await waitFor("the dropped card to settle", async () => {
          const found = (await storedCards(canvas())).find((c) => c.source.originalName === name);
          return found && found.estimate.kind !== "pending" ? found : undefined;
        });
        if (card.estimate.kind === "failed") {
          expect(card.estimate.reason).toMatch(/\S/);
        } else {
          expect(card.estimate.basis?.measure).toBe("words");
          const copy = await readFile(path.join(canvas(), card.source.assetPath!));
          expect(copy.equals(expected), "the copy is the file").toBe(true);
        }
        return;
      }
      const attachment = await waitFor("the file on its card", async () => {
        const host = (await storedCards(canvas())).find((c) => c.id === "host");
        const found = host?.attachments?.find((a) => a.name === name);
        return found && !found.copying ? found : undefined;
      });
      const copy = await readFile(path.join(canvas(), attachment.path!));
      expect(copy.equals(expected), "the copy is the file").toBe(true);
    },
  );
});
