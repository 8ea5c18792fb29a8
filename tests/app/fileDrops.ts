// Files dragged into the running application from a stand-in file manager (drag_source.cpp) with
// real X input, and the application ended right after the drop: what the whole-application
// tests and the bench of drops at the end share.
import { spawn, type ChildProcess } from "node:child_process";
import { readdir, readFile, rm } from "node:fs/promises";
import path from "node:path";
import {
  sleep,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type RunningApp,
} from "./harness";

export const dragSourceBin = path.resolve(
  process.env.PELLORY_DRAG_SOURCE ?? "build/tests/host/pellory_drag_source",
);
/** Where the stand-in file manager's window lies: right of the 1280-pixel main window. */
const sourceAt = { x: 1500, y: 100 };
/** Pointer steps from the file manager to the drop point, as a hand moves. */
const dragSteps = 12;
/** A drag begins within moments of the press and a few moves; else the press is made again. */
const dragBeginMs = 5_000;
const dragAttempts = 3;

export interface StoredAttachment {
  id: string;
  kind: string;
  name?: string;
  path?: string;
  copying?: boolean;
}

export interface StoredCard {
  id: string;
  title: string;
  cover?: string;
  estimate: { kind: string; reason?: string; basis?: { measure: string; seconds?: number } };
  source: { kind: string; originalName?: string; assetPath?: string };
  rect: { x: number; y: number; w: number; h: number };
  attachments?: StoredAttachment[];
}

/**
 * Drags the files from a stand-in file manager to the point of the page and lets go; resolves
 * once the file manager has heard that the drop was taken, or with `atRelease` as soon as the
 * button is let go (the drop then still on its way), answering a wait for the drag's end that
 * also closes the file manager. `begun` is told the moment the drag has begun in the file
 * manager, where a user's drag starts (a bench times the drop from there).
 */
export async function dragFiles(
  app: RunningApp,
  files: string[],
  to: { x: number; y: number },
  { atRelease = false, begun = () => {} }: { atRelease?: boolean; begun?: () => void } = {},
): Promise<() => Promise<void>> {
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
    // A window just mapped may not take the press yet: then no drag begins, and the press is
    // let go where it was and made again.
    for (let attempt = 1; ; attempt++) {
      await xdotool("mousemove", String(start.x), String(start.y));
      await xdotool("mousedown", "1");
      for (const dx of [8, 16, 24])
        await xdotool("mousemove", String(start.x - dx), String(start.y));
      const dragging = await waitFor(
        "the drag to begin",
        async () => (said.includes("dragging") ? true : undefined),
        dragBeginMs,
      ).catch(() => false);
      if (dragging) break;
      await xdotool("mouseup", "1");
      if (attempt === dragAttempts) throw new Error("no drag began in the file manager");
    }
    begun();
    for (let step = 1; step <= dragSteps; step++) {
      const x = Math.round(start.x + ((end.x - start.x) * step) / dragSteps);
      const y = Math.round(start.y + ((end.y - start.y) * step) / dragSteps);
      await xdotool("mousemove", String(x), String(y));
      await sleep(20); // a drag is a stream of moves, each answered by the target
    }
    // The view asks for the drag's data as it enters and tells the page of the drag once it has
    // it: a drop before then is one it refuses, as it would a user's. A file manager slow to
    // begin its drag (a busy machine) tells the window only of moves that come after: the hand
    // keeps moving a little meanwhile.
    let nudge = 0;
    await waitFor("the drag over the page", async () => {
      if (await app.evalIn<boolean>("main", "return window.__pelloryDragSeen")) return true;
      await xdotool("mousemove", String(end.x + (nudge++ % 2)), String(end.y));
      return undefined;
    });
    await xdotool("mousemove", String(end.x + 1), String(end.y));
    await xdotool("mousemove", String(end.x), String(end.y));
    await xdotool("mouseup", "1");
  } catch (error) {
    // The button let go, so that the next drag or click starts from a hand at rest.
    await xdotool("mouseup", "1").catch(() => "");
    source.kill();
    throw error;
  }
  // The file manager hears that the drag ended once the application has taken the drop (or
  // has ended).
  const ended = async () => {
    try {
      await waitFor("the end of the drag", async () =>
        said.includes("dropped") || source.exitCode !== null ? true : undefined,
      );
    } finally {
      source.kill();
    }
  };
  if (!atRelease) await ended();
  return ended;
}

/** The stage's box in the page. */
export function stageBox(app: RunningApp) {
  return app.evalIn<{ left: number; top: number; width: number; height: number }>(
    "main",
    `const box = document.querySelector(".stage").getBoundingClientRect();
     return { left: box.left, top: box.top, width: box.width, height: box.height };`,
  );
}

export async function storedCards(canvasFolder: string): Promise<StoredCard[]> {
  const folder = path.join(canvasFolder, ".pellory", "cards");
  const names = await readdir(folder).catch(() => [] as string[]);
  return Promise.all(
    names.map(async (name) => JSON.parse(await readFile(path.join(folder, name), "utf8"))),
  );
}

// --- Ending right after a drop --------------------------------------------------------------

const created = "2026-01-05T10:00:00.000Z";
export const dropsCanvas = "Drops";

/**
 * Seeds a canvas with one large card left of the view's middle and room to its right; the
 * canvas of an earlier seeding goes first, so that each seeding starts from the same canvas.
 */
export async function seedDropsCanvas(dataFolder: string): Promise<void> {
  await rm(path.join(dataFolder, "canvases", dropsCanvas), { recursive: true, force: true });
  await writeOpenCanvas(dataFolder, dropsCanvas, created, { camera: { x: 0, y: 0, zoom: 80 } });
  await writeDataFile(dataFolder, `canvases/${dropsCanvas}/.pellory/cards/host.json`, {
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

export type DropTarget = "a card" | "the open reader" | "an empty spot";
export const dropTargets: DropTarget[] = ["a card", "the open reader", "an empty spot"];

/** The ways the application is asked to end, each with real input where a user's is. */
export const endings: Record<string, (app: RunningApp) => Promise<void>> = {
  "the quit command": async (app) => {
    await app
      .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
      .catch(() => null);
  },
  "a termination signal": async (app) => {
    app.child.kill("SIGTERM");
  },
  "a click on the window's close button": async (app) => {
    const at = await closeButtonAt(app);
    await xdotool("mousemove", String(at.x), String(at.y));
    await xdotool("click", "1");
  },
};

/** Where the title bar's close button lies on the screen, looked up before the drop. */
const closeButtons = new WeakMap<RunningApp, { x: number; y: number }>();

async function closeButtonAt(app: RunningApp): Promise<{ x: number; y: number }> {
  const known = closeButtons.get(app);
  if (known !== undefined) return known;
  const window = await app.windowInfo("main");
  const box = await app.evalIn<{ x: number; y: number }>(
    "main",
    `const box = document.querySelector(".window-button.is-close").getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
  );
  const at = { x: window.x + box.x, y: window.y + box.y };
  closeButtons.set(app, at);
  return at;
}

/**
 * Readies the page for a drop on the target and answers the page point to drop at: the card
 * Host close up, the reader opened on it, or the `spot`th empty spot right of it.
 */
export async function dropPointFor(
  app: RunningApp,
  xWindow: string,
  target: DropTarget,
  spot = 0,
): Promise<{ x: number; y: number }> {
  await closeButtonAt(app);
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
    // Each spot clear of the cards that the drops on earlier spots made.
    return {
      x: Math.round(stage.left + stage.width * (0.58 + 0.13 * (spot % 3))),
      y: Math.round(stage.top + stage.height * (spot % 6 < 3 ? 0.3 : 0.72)),
    };
  }
  await xdotool("windowactivate", "--sync", xWindow).catch(() => "");
  await app.movePointer(xWindow, host);
  await app.click(host);
  await xdotool("key", "--window", xWindow, "Return");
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

/**
 * A text file of a few words and a long tail that counts as one: megabytes, so that its copy
 * takes a moment, yet the card it makes is a small one that leaves the next spot clear.
 */
export function dropTextOf(label: string): string {
  return `${label}, read at once. ` + "x".repeat(4 * 1024 * 1024);
}

/**
 * What the data folder keeps of the drop of the file `name` once the application has ended:
 * its card or attachment with the whole copy ("kept"), its card or attachment without it, which
 * the next start fails or takes off with its reason ("record"), or nothing at all ("lost").
 */
export type DropOutcome = "kept" | "record" | "lost";

export async function dropOutcome(
  canvasFolder: string,
  target: DropTarget,
  name: string,
  bytes: Buffer,
): Promise<DropOutcome> {
  const cards = await storedCards(canvasFolder);
  let copy: string | undefined;
  if (target === "an empty spot") {
    const card = cards.find((c) => c.source.originalName === name);
    if (card === undefined) return "lost";
    copy = card.source.assetPath;
  } else {
    const attachment = cards
      .find((c) => c.id === "host")
      ?.attachments?.find((a) => a.name === name);
    if (attachment === undefined) return "lost";
    copy = attachment.path;
  }
  if (copy === undefined) return "record";
  const copied = await readFile(path.join(canvasFolder, copy)).catch(() => undefined);
  return copied?.equals(bytes) ? "kept" : "record";
}
