// Keys typed just before a quit are part of what is saved: a new card's title typed at ten
// milliseconds a key and the application quit at once (Ctrl+Q, the title bar's close button, or
// Alt+F4 through the window manager) is whole on the card after the next start, run after run.
import { readFile, rm } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import { storedCards } from "./fileDrops";
import {
  focusWindow,
  useRunningApp,
  waitFor,
  writeOpenCanvas,
  xdotool,
  type AppSession,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Quits";
/** Each way of quitting is tried this often: a race lost now and then shows within a few. */
const runs = 5;
/** As fast as a quick typist: the page is still taking the keys when the quit comes. */
const keyDelayMs = "10";
const title = "Quit test alpha bravo";

/** An empty canvas, the one a start opens; the last run's cards go first. */
async function seedCanvas(dataFolder: string): Promise<void> {
  await rm(path.join(dataFolder, "canvases", canvas), { recursive: true, force: true });
  await writeOpenCanvas(dataFolder, canvas, created);
}

/** The texts of the canvas's cards, each read from its own text file ("" when it has none). */
async function cardTexts(session: AppSession): Promise<string[]> {
  const folder = path.join(session.dataFolder, "canvases", canvas);
  const cards = await storedCards(folder);
  return Promise.all(
    cards.map((card) => {
      const file = (card.source as { path?: string }).path;
      return file === undefined ? "" : readFile(path.join(folder, file), "utf8").catch(() => "");
    }),
  );
}

/** Starts a card with N and waits until its text takes the keys. */
async function startCard(session: AppSession): Promise<void> {
  await focusWindow(session.window);
  await xdotool("key", "n");
  await waitFor("the new card's text to take the keys", async () =>
    (await session.app.evalIn<boolean>(
      "main",
      `const typing = document.activeElement;
       return typing !== null && (typing.isContentEditable || typing.tagName === "TEXTAREA");`,
    ))
      ? true
      : undefined,
  );
}

interface Quit {
  name: string;
  /** Made ready before the typing (the pointer on the button), so that the quit comes at once. */
  ready(session: AppSession): Promise<void>;
  now(): Promise<unknown>;
}

const closeButton = ".window-button.is-close";

const quits: Quit[] = [
  { name: "Ctrl+Q", ready: async () => {}, now: () => xdotool("key", "ctrl+q") },
  {
    name: "the close button",
    ready: async (session) => {
      const at = await session.app.evalIn<{ x: number; y: number }>(
        "main",
        `const r = document.querySelector(${JSON.stringify(closeButton)}).getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      await session.app.movePointer(session.window, at);
    },
    now: () => xdotool("click", "1"),
  },
  { name: "Alt+F4", ready: async () => {}, now: () => xdotool("key", "alt+F4") },
];

describe("keys typed just before a quit", () => {
  useWindowManager();
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
  });

  test.each(quits)("are saved when $name comes at once", async (quit) => {
    const kept: string[] = [];
    for (let run = 1; run <= runs; run++) {
      await seedCanvas(session.dataFolder);
      await session.start();
      await startCard(session);
      await quit.ready(session);
      await xdotool("type", "--delay", keyDelayMs, title);
      await quit.now();
      expect((await session.app.exited).code).toBe(0);
      kept.push((await cardTexts(session)).join(" | "));
    }
    expect(kept).toEqual(Array(runs).fill(title));
  });
});
