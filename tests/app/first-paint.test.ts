// The main window's first frames under a window manager, filmed from the moment it is on the
// screen until the page has drawn: a start in the dark theme shows no white frame, and one in
// the light theme no dark one. The window shows the last theme's ground, which the page keeps
// in an app-local record for the next start, before its page draws. A popped-out card's window,
// see-through only where a compositor blends it (and none runs here), shows no black frame: it
// is painted in the theme's ground until its card is drawn.
import { spawn } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { createInterface } from "node:readline";
import { afterAll, describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  makeProfile,
  removeProfile,
  RunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type Profile,
} from "./harness";

const firstFramesBin = path.resolve(
  process.env.PELLORY_FIRST_FRAMES ?? "build/tests/host/pellory_first_frames",
);
const grounds = { dark: "#202320", light: "#f6f4ee" };
/** What a window shows where it is left clear and no compositor blends it over the screen. */
const black = "#000000";
/**
 * Pop-outs filmed one after another: how soon a window's page first draws after the window is
 * shown varies from one to the next, and a black frame shows only while it has not.
 */
const popOuts = 5;
/** Grabs taken after the page has drawn, so that its own frame is among those filmed. */
const framesAfterPaint = 3;

interface Frame {
  ms: number;
  colour: string;
}

/** Films the window of the title from its first appearance until `stop` is called. */
function film(title = "Pellory") {
  const child = spawn(firstFramesBin, [title], { stdio: ["pipe", "pipe", "inherit"] });
  let backdrop = "";
  const frames: Frame[] = [];
  createInterface({ input: child.stdout! }).on("line", (line) => {
    const [kind, first, second] = line.split(" ");
    if (kind === "backdrop") backdrop = first;
    if (kind === "frame") frames.push({ ms: Number(first), colour: second });
  });
  const ended = new Promise<void>((done) => child.once("exit", () => done()));
  return {
    frames,
    ready: () => waitFor("the backdrop painted", async () => backdrop || undefined),
    async stop() {
      child.stdin!.end();
      await ended;
      return { backdrop, frames };
    },
  };
}

/** The frames as runs of one colour, "<ms>:<colour>", to show what a failing film saw. */
function colourRuns(frames: readonly Frame[]): string {
  const runs: string[] = [];
  frames.forEach((frame, i) => {
    if (i === 0 || frame.colour !== frames[i - 1].colour) runs.push(`${frame.ms}:${frame.colour}`);
  });
  return runs.join(" ");
}

describe("the main window's first frames", () => {
  let profile: Profile | undefined;
  let app: RunningApp | undefined;
  useWindowManager();
  afterAll(async () => {
    await app?.stop();
    if (profile) await removeProfile(profile);
  });

  const record = () =>
    readFile(
      path.join(profile!.env.XDG_DATA_HOME!, "app.pellory.desktop", "window-ground.json"),
      "utf8",
    ).catch(() => "");

  /** Starts with the theme chosen in the data folder and stops once the page has recorded it. */
  async function runIn(mode: "dark" | "light"): Promise<void> {
    const folder = defaultDataFolder(profile!);
    await writeOpenCanvas(folder, "Plans", "2026-01-05T10:00:00.000Z");
    const ownFile = path.join(folder, "pellory.json");
    const own = JSON.parse(await readFile(ownFile, "utf8")) as Record<string, unknown>;
    await writeFile(ownFile, JSON.stringify({ ...own, settings: { theme: { mode } } }));
    app = await RunningApp.start(profile!);
    await app.waitForPage();
    await waitFor(`the ${mode} ground recorded`, async () =>
      (await record()).includes(grounds[mode]) ? true : undefined,
    );
    await app.stop();
  }

  /** Films a start until the page has drawn, then stops the application. */
  async function filmedStart(): Promise<{ backdrop: string; frames: Frame[] }> {
    const camera = film();
    await camera.ready();
    app = await RunningApp.start(profile!);
    await app.waitForPage();
    await app.evalIn(
      "main",
      "await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));",
    );
    const seen = camera.frames.length;
    await waitFor("frames of the drawn page", async () =>
      camera.frames.length >= seen + framesAfterPaint ? true : undefined,
    );
    const filmed = await camera.stop();
    await app.stop();
    return filmed;
  }

  test.each(["dark", "light"] as const)(
    "a start in the %s theme shows its ground from the window's first frame",
    async (mode) => {
      profile ??= await makeProfile();
      await runIn(mode);
      const { backdrop, frames } = await filmedStart();
      // Each frame shows the screen beneath the window that has not drawn yet, or the ground.
      const strange = frames.filter(
        (frame) => frame.colour !== backdrop && frame.colour !== grounds[mode],
      );
      expect(strange, JSON.stringify(frames.slice(0, 40))).toEqual([]);
      expect(frames.some((frame) => frame.colour === grounds[mode])).toBe(true);
    },
  );
});

describe("a popped-out card's first frames", () => {
  let profile: Profile | undefined;
  let app: RunningApp | undefined;
  useWindowManager();
  afterAll(async () => {
    await app?.stop();
    if (profile) await removeProfile(profile);
  });

  const cardWindow = "card-Plans-k1";
  const cardTitle = "Popped card";

  /** Pops the card out from its own menu on the canvas. */
  async function popOut(running: RunningApp): Promise<void> {
    await waitFor("the Pop out entry", async () =>
      (await running.evalIn<boolean>(
        "main",
        `const card = document.querySelector(".near-card");
         if (!card) return false;
         const r = card.getBoundingClientRect();
         document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
           bubbles: true, cancelable: true, button: 2,
           clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
         const entry = [...document.querySelectorAll(".menu-item")]
           .find((item) => item.textContent.trim() === "Pop out");
         if (!entry) return false;
         entry.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
  }

  /** Films one pop-out from the window's first appearance until its page has drawn. */
  async function filmedPopOut(running: RunningApp): Promise<{ backdrop: string; frames: Frame[] }> {
    const camera = film(cardTitle);
    await camera.ready();
    await popOut(running);
    await waitFor("the card's window shown", async () =>
      (await running.windows()).includes(cardWindow) &&
      (await running.windowInfo(cardWindow)).visible
        ? true
        : undefined,
    );
    await running.evalIn(
      cardWindow,
      `await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
       return null;`,
    );
    const seen = camera.frames.length;
    await waitFor("frames of the drawn card", async () =>
      camera.frames.length >= seen + framesAfterPaint ? true : undefined,
    );
    const filmed = await camera.stop();
    // Put back, so that the next pop-out opens a window afresh.
    await running.evalIn(
      cardWindow,
      // Clicked after the answer, which a window going away meanwhile would lose.
      `const key = document.querySelector('[aria-label="Put back on the canvas"]');
       setTimeout(() => key.click());
       return null;`,
    );
    await waitFor("the card's window gone", async () =>
      (await running.windows()).includes(cardWindow) ? undefined : true,
    );
    return filmed;
  }

  test("shows no black frame while its page draws, pop-out after pop-out", async () => {
    profile = await makeProfile();
    const folder = defaultDataFolder(profile);
    await writeOpenCanvas(folder, "Plans", "2026-01-05T10:00:00.000Z");
    await writeDataFile(folder, "canvases/Plans/.pellory/cards/k1.json", {
      id: "k1",
      title: cardTitle,
      type: "task",
      rect: { x: 0, y: 0, w: 1, h: 1 },
      hours: 4,
      progress: 0,
      source: { kind: "manual" },
      estimate: { kind: "manual" },
      createdAt: "2026-01-05T10:00:00.000Z",
      updatedAt: "2026-01-05T10:00:00.000Z",
    });
    app = await RunningApp.start(profile);
    await app.waitForPage();
    const blackened: string[] = [];
    for (let i = 0; i < popOuts; i++) {
      const { backdrop, frames } = await filmedPopOut(app);
      expect(frames.at(-1)?.colour).not.toBe(backdrop);
      if (frames.some((frame) => frame.colour === black)) blackened.push(colourRuns(frames));
    }
    expect(blackened).toEqual([]);
  }, 300_000);
});
