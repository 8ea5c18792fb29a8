// The main window's first frames under a window manager, filmed from the moment it is on the
// screen until the page has drawn: a start in the dark theme shows no white frame, and one in
// the light theme no dark one. The window shows the last theme's ground, which the page keeps
// in an app-local record for the next start, before its page draws.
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
  writeOpenCanvas,
  type Profile,
} from "./harness";

const firstFramesBin = path.resolve(
  process.env.PELLORY_FIRST_FRAMES ?? "build/tests/host/pellory_first_frames",
);
const grounds = { dark: "#202320", light: "#f6f4ee" };
/** Grabs taken after the page has drawn, so that its own frame is among those filmed. */
const framesAfterPaint = 3;

interface Frame {
  ms: number;
  colour: string;
}

/** Films the window titled "Pellory" from its first appearance until `stop` is called. */
function film() {
  const child = spawn(firstFramesBin, ["Pellory"], { stdio: ["pipe", "pipe", "inherit"] });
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
