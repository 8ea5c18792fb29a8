// A new card written just before a quit is finished as Escape finishes it: N pressed, a title
// typed at ten milliseconds a key and the application quit at once (Ctrl+Q, the title bar's close
// button, or Alt+F4 through the window manager), every core kept busy meanwhile, the next start
// finds the card titled by the whole line, measured, its text filed under Notes, run after run. A
// card an earlier run left with its text still a draft is finished so at the start. A label
// written just before a quit keeps its text the same way.
import { spawn, type ChildProcess } from "node:child_process";
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { aspectForKind, sizeForHours } from "../../ui/src/model/sizes";
import { useWindowManager } from "./desktop";
import { storedCards, type StoredCard } from "./fileDrops";
import {
  defaultDataFolder,
  focusWindow,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type AppSession,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Quits";
/** Each way of quitting is tried this often: a race lost now and then shows within a few. */
const runs = 10;
/** As fast as a quick typist: the page is still taking the keys when the quit comes. */
const keyDelayMs = "10";
const titleOf = (quit: string, run: number) => `Quit test ${quit} ${run} alpha bravo`;

/** Keeps every core busy until stopped; stress-ng's workers share its process group. */
function useStress(): void {
  let stress: ChildProcess | undefined;
  beforeAll(async () => {
    stress = spawn("stress-ng", ["--cpu", String(os.availableParallelism()), "--quiet"], {
      stdio: "ignore",
      detached: true,
    });
    await new Promise<void>((started, failed) => {
      stress!.once("spawn", started);
      stress!.once("error", failed);
    });
  });
  afterAll(() => {
    if (stress?.pid !== undefined && stress.exitCode === null) process.kill(-stress.pid, "SIGTERM");
  });
}

const leftText = "Left by an earlier run\n\nwords typed before it ended";

/** An empty canvas, the one a start opens, and a card an earlier run left with its draft. */
async function seed(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created);
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/drafts/left.md`, leftText);
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/cards/left.json`, {
    id: "left",
    title: "Untitled",
    type: "document",
    // The size a new card made with N starts at, before its text measures it.
    rect: { x: 20, y: 20, ...sizeForHours(1, aspectForKind("document")) },
    hours: 1,
    progress: 0,
    source: { kind: "markdown", path: ".pellory/drafts/left.md" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

interface Quit {
  name: string;
  key: string;
  /** Made ready before the typing (the pointer on the button), so that the quit comes at once. */
  ready(session: AppSession): Promise<void>;
  /** The xdotool commands that quit, run in the same xdotool as the typing. */
  now: string[];
}

const closeButton = ".window-button.is-close";

const quits: Quit[] = [
  { name: "Ctrl+Q", key: "ctrlq", ready: async () => {}, now: ["key", "ctrl+q"] },
  {
    name: "the close button",
    key: "close",
    ready: async (session) => {
      const at = await session.app.evalIn<{ x: number; y: number }>(
        "main",
        `const r = document.querySelector(${JSON.stringify(closeButton)}).getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      await session.app.movePointer(session.window, at);
    },
    now: ["click", "1"],
  },
  { name: "Alt+F4", key: "altf4", ready: async () => {}, now: ["key", "alt+F4"] },
];

/** The card as a finished note: its title, its text's file under Notes, measured by its words. */
async function asFinished(session: AppSession, card: StoredCard | undefined) {
  if (card === undefined) return undefined;
  const file = (card.source as { path?: string }).path ?? "";
  const folder = path.join(session.dataFolder, "canvases", canvas);
  return {
    title: card.title,
    file,
    estimate: card.estimate.kind,
    text: await readFile(path.join(folder, file), "utf8").catch(() => undefined),
  };
}

const finished = (title: string, text = title) => ({
  title,
  file: `Notes/${title}.md`,
  estimate: "derived",
  text,
});

describe("a new card written just before a quit, every core busy", () => {
  useWindowManager();
  useStress();
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: (profile) => seed(defaultDataFolder(profile)),
  });
  const cards = () => storedCards(path.join(session.dataFolder, "canvases", canvas));
  const running = () => (session.app?.child.exitCode === null ? session.app : session.start());

  test("a card an earlier run left being written is finished at the start", async () => {
    await running();
    const title = "Left by an earlier run";
    const card = await waitFor("the left card finished", async () => {
      const left = (await cards()).find((stored) => stored.id === "left");
      return left?.title === title ? left : undefined;
    });
    expect(await asFinished(session, card)).toEqual(finished(title, leftText));
  });

  test.each(quits)("is whole after $name at once, run after run", async (quit) => {
    const quitAt: number[] = [];
    for (let run = 1; run <= runs; run++) {
      await running();
      await focusWindow(session.window);
      await quit.ready(session);
      const started = Date.now();
      // One xdotool: nothing waits between the key, the title and the quit.
      const title = titleOf(quit.key, run);
      await xdotool("key", "n", "type", "--delay", keyDelayMs, "--args", "1", title, ...quit.now);
      expect((await session.app.exited).code).toBe(0);
      quitAt.push(Date.now() - started);
    }
    console.log(`${quit.name}: typed and ended in ${quitAt.join(", ")} ms`);
    await running();
    const stored = await cards();
    for (let run = 1; run <= runs; run++) {
      const title = titleOf(quit.key, run);
      const card = stored.find((item) => item.title.includes(`${quit.key} ${run} `));
      expect(await asFinished(session, card), title).toEqual(finished(title));
    }
    const ours = stored.filter((card) => card.title.startsWith(`Quit test ${quit.key} `));
    expect(ours).toHaveLength(runs);
  });
});

describe("a label written just before a quit", () => {
  useWindowManager();
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: (profile) => writeOpenCanvas(defaultDataFolder(profile), canvas, created),
  });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const until = (what: string, js: string) =>
    waitFor(what, async () => ((await inPage<boolean>(js)) ? true : undefined));
  const inkFile = () => path.join(session.dataFolder, "canvases", canvas, ".pellory", "ink.json");
  const labelText = (quit: Quit) => `Label before ${quit.key}`;

  test.each(quits)("keeps its text after $name at once", async (quit) => {
    await (session.app?.child.exitCode === null ? session.app : session.start());
    await focusWindow(session.window);
    // A spot of its own for each way, so that no label is placed on an earlier one.
    const spot = await inPage<{ x: number; y: number }>(
      `const r = document.querySelector(".stage").getBoundingClientRect();
       return { x: Math.round(r.left + r.width * 0.3),
                y: Math.round(r.top + r.height * 0.3) + ${quits.indexOf(quit) * 80} };`,
    );
    await session.app.movePointer(session.window, spot);
    await xdotool("key", "t");
    await until("the label tool", `return document.querySelector(".is-label-tool") !== null`);
    await session.app.click(spot);
    await until("the label's field", `return document.activeElement?.matches(".ink-field")`);
    await quit.ready(session);
    // One xdotool: nothing waits between the text and the quit.
    await xdotool("type", "--delay", keyDelayMs, "--args", "1", labelText(quit), ...quit.now);
    expect((await session.app.exited).code).toBe(0);
    await session.start();
    const ink = JSON.parse(await readFile(inkFile(), "utf8")) as { labels: { text: string }[] };
    expect(ink.labels.map((label) => label.text)).toContain(labelText(quit));
  });
});
