// A 4 MB text pasted, a new card made with N and titled at ten milliseconds a key right after it,
// and the application ended at once (Ctrl+Q, the title bar's close button, or Alt+F4 through
// the window manager), four stress-ng workers a core keeping the machine busy from the paste to
// the end: at the next start both cards are whole, and no text under Notes nor file under Files
// is left that no card lists. Killed instead in the first moments of the paste's filing, the
// application leaves whatever of the paste was written as a card at the next start, and a note
// the user put under Notes by hand stays a file of its own. A page held by reading a paste past
// the bound of a stuck page is waited for, and ends the application all the same when it never
// comes back.
import { spawn, type ChildProcess } from "node:child_process";
import { watch } from "node:fs";
import { readdir, readFile, stat } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { useWindowManager } from "./desktop";
import {
  defaultDataFolder,
  focusWindow,
  sleep,
  useRunningApp,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
  type AppSession,
} from "./harness";
import { offerOnClipboard, releaseClipboard } from "./xClipboard";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Landings";
/** Each way of ending is tried this often: a race lost now and then shows within a few. */
const runs = 10;
/** As fast as a quick typist: the page is still filing the paste when the end comes. */
const keyDelayMs = "10";
/** stress-ng workers a core, as on a machine far busier than its cores. */
const workersPerCore = 4;
/** The most the stress may run, should the file end without stopping it. */
const stressLimitS = 1800;
/** When the application is killed after the paste's filing began, in milliseconds. */
const killDelaysMs = [0, 80, 160, 240, 320, 400];

/** A text of 4 MB whose title is its first line. */
const pasted = ("# Big paste\n\n" + "word ".repeat(800_000)).slice(0, 4_000_000);
const pastedTitle = "Big paste";
const byHand = "Notes/By hand.md";
const byHandText = "A note the user wrote in another program";

interface StoredCard {
  id: string;
  title: string;
  estimate: { kind: string };
  source: { kind: string; path?: string; assetPath?: string };
}

/** The stress's workers, held still while nothing is being tried. */
interface Stress {
  /** Keeps every core busy through `act`, which returns once the application has ended. */
  during<T>(act: () => Promise<T>): Promise<T>;
}

/**
 * Keeps every core busy several times over while a paste and its end are tried; its workers
 * share its group. They are held still meanwhile (the starts and the checks between the tries):
 * a start beside them alone takes many seconds on a machine of two cores.
 */
function useStress(): Stress {
  let stress: ChildProcess | undefined;
  const signal = (name: NodeJS.Signals) => {
    if (stress?.pid !== undefined && stress.exitCode === null) process.kill(-stress.pid, name);
  };
  beforeAll(async () => {
    const workers = String(workersPerCore * os.availableParallelism());
    stress = spawn("stress-ng", ["--cpu", workers, "--timeout", `${stressLimitS}s`, "--quiet"], {
      stdio: "ignore",
      detached: true,
    });
    await new Promise<void>((started, failed) => {
      stress!.once("spawn", started);
      stress!.once("error", failed);
    });
    signal("SIGSTOP");
  });
  afterAll(() => {
    signal("SIGCONT");
    signal("SIGTERM");
  });
  return {
    async during(act) {
      signal("SIGCONT");
      try {
        return await act();
      } finally {
        signal("SIGSTOP");
      }
    },
  };
}

interface Ending {
  name: string;
  key: string;
  /** Made ready before the keys (the pointer on the button), so that the end comes at once. */
  ready(session: AppSession): Promise<void>;
  /** The xdotool commands that end it, run in the same xdotool as the keys. */
  now: string[];
}

const endings: Ending[] = [
  { name: "Ctrl+Q", key: "ctrlq", ready: async () => {}, now: ["key", "ctrl+q"] },
  {
    name: "the close button",
    key: "close",
    ready: async (session) => {
      const at = await session.app.evalIn<{ x: number; y: number }>(
        "main",
        `const r = document.querySelector(".window-button.is-close").getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      );
      await session.app.movePointer(session.window, at);
    },
    now: ["click", "1"],
  },
  { name: "Alt+F4", key: "altf4", ready: async () => {}, now: ["key", "alt+F4"] },
];

const titleOf = (key: string, run: number) => `Landing ${key} ${run} alpha bravo`;

/** Only a hang ends a table's row, or the kills: each start takes seconds on a busy machine. */
const endingsTimeoutMs = 900_000;
const killsTimeoutMs = 600_000;

/** How long a start may take to finish what an earlier run left, on a busy machine. */
const settleLimitMs = 30_000;

/** Reads `state` until it is as expected or the limit has passed; answers the last read. */
async function settled<T>(expected: T, state: () => Promise<T>): Promise<T> {
  const giveUpAt = Date.now() + settleLimitMs;
  for (;;) {
    const now = await state();
    if (isDeepStrictEqual(now, expected) || Date.now() > giveUpAt) return now;
    await sleep(250);
  }
}

describe("a large paste and a new card typed right after it, the application ended at once", () => {
  useWindowManager();
  const stress = useStress();
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: (profile) => writeOpenCanvas(defaultDataFolder(profile), canvas, created),
  });
  const folder = () => path.join(session.dataFolder, "canvases", canvas);
  const running = () => {
    const child = session.app?.child;
    return child?.exitCode === null && child.signalCode === null ? session.app : session.start();
  };

  beforeAll(() => offerOnClipboard(pasted));
  afterAll(releaseClipboard);

  async function cards(): Promise<StoredCard[]> {
    const cardsFolder = path.join(folder(), ".pellory", "cards");
    const names = await readdir(cardsFolder).catch(() => [] as string[]);
    return Promise.all(
      names.map(async (name) => JSON.parse(await readFile(path.join(cardsFolder, name), "utf8"))),
    );
  }

  /** The files under Notes and Files, relative to the canvas. */
  async function visibleFiles(): Promise<string[]> {
    const found: string[] = [];
    for (const top of ["Notes", "Files"]) {
      const names = await readdir(path.join(folder(), top)).catch(() => [] as string[]);
      found.push(...names.map((name) => `${top}/${name}`));
    }
    return found.sort();
  }

  /** The canvas's files that no card lists, and the cards that name a file that is not there. */
  async function unlanded(): Promise<{ unlisted: string[]; missing: string[] }> {
    const stored = await cards();
    const listed = new Set(
      stored.flatMap((card) => card.source.path ?? card.source.assetPath ?? []),
    );
    const unlisted = (await visibleFiles()).filter((file) => !listed.has(file) && file !== byHand);
    const missing: string[] = [];
    for (const file of listed) {
      if (!(await stat(path.join(folder(), file)).catch(() => undefined))) missing.push(file);
    }
    return { unlisted, missing };
  }

  /** The files the pasted cards name, and those of them that are not the whole text's size. */
  async function pastes(): Promise<{ files: string[]; cut: string[] }> {
    const files = (await cards())
      .filter((card) => card.title === pastedTitle)
      .map((card) => card.source.path ?? "");
    const cut: string[] = [];
    for (const file of files) {
      const size = (await stat(path.join(folder(), file)).catch(() => undefined))?.size;
      if (size !== Buffer.byteLength(pasted)) cut.push(file);
    }
    return { files, cut };
  }

  /** Every pasted card's file holds the whole text. */
  async function expectWholePastes(files: readonly string[]): Promise<void> {
    for (const file of files) {
      const text = await readFile(path.join(folder(), file), "utf8");
      expect(text === pasted, `${file} holds the whole paste`).toBe(true);
    }
  }

  /** A new card as Escape finishes it: its title, its text's file under Notes, measured. */
  async function finished(title: string) {
    const card = (await cards()).find((stored) => stored.title === title);
    if (card === undefined) return undefined;
    const file = card.source.path ?? "";
    const text = await readFile(path.join(folder(), file), "utf8").catch(() => undefined);
    return { file, estimate: card.estimate.kind, text };
  }

  let pastedRuns = 0;

  test.each(endings)(
    "both cards are whole after $name at once, run after run",
    async (ending) => {
      const endedIn: number[] = [];
      for (let run = 1; run <= runs; run++) {
        await running();
        await focusWindow(session.window);
        await ending.ready(session);
        const title = titleOf(ending.key, run);
        const started = Date.now();
        const ended = await stress.during(async () => {
          // One xdotool: nothing waits between the paste, N, the title and the end.
          await xdotool(
            "key",
            "ctrl+v",
            "n",
            "type",
            "--delay",
            keyDelayMs,
            "--args",
            "1",
            title,
            ...ending.now,
          );
          return session.app.exited;
        });
        expect(ended.code).toBe(0);
        endedIn.push(Date.now() - started);
        pastedRuns++;
      }
      console.log(`${ending.name}: pasted, typed and ended in ${endedIn.join(", ")} ms`);
      await running();
      const titles = Array.from({ length: runs }, (_, at) => titleOf(ending.key, at + 1));
      const expected = {
        written: titles.map((title) => ({
          file: `Notes/${title}.md`,
          estimate: "derived",
          text: title,
        })),
        pasted: pastedRuns,
        cut: [],
        unlisted: [],
        missing: [],
      };
      // What the start itself finishes (a card whose own file did not land) is given its time.
      const state = await settled(expected, async () => {
        const { files, cut } = await pastes();
        return {
          written: await Promise.all(titles.map(finished)),
          pasted: files.length,
          cut,
          ...(await unlanded()),
        };
      });
      expect(state).toEqual(expected);
      await expectWholePastes((await pastes()).files);
    },
    endingsTimeoutMs,
  );

  test(
    "killed in the first moments of the paste's filing, what it wrote is a card at the next start",
    async () => {
      await session.app?.stop();
      await writeDataFile(folder(), byHand, byHandText);
      for (const delay of killDelaysMs) {
        const app = await running();
        await focusWindow(session.window);
        // The paste's filing begins with the first write into the canvas after the keys.
        let began: () => void = () => {};
        const beginning = new Promise<void>((resolve) => (began = resolve));
        const watcher = watch(folder(), { recursive: true }, () => began());
        await stress.during(async () => {
          const keys = xdotool(
            "key",
            "ctrl+v",
            "n",
            "type",
            "--delay",
            keyDelayMs,
            "--args",
            "1",
            `Killed ${delay}`,
          ).catch(() => "");
          await beginning;
          watcher.close();
          await sleep(delay);
          app.child.kill("SIGKILL");
          await app.exited;
          await keys;
        });
      }
      await running();
      const expected = { unlisted: [], missing: [], cut: [] };
      const state = await settled(expected, async () => ({
        ...(await unlanded()),
        cut: (await pastes()).cut,
      }));
      expect(state).toEqual(expected);
      await expectWholePastes((await pastes()).files);
      expect(await readFile(path.join(folder(), byHand), "utf8")).toBe(byHandText);
      expect((await cards()).some((card) => card.source.path === byHand)).toBe(false);
    },
    killsTimeoutMs,
  );
});

/** Holds the page in its paste for `ms` (for good without one), as a slow clipboard read does. */
const holdPastes = (ms?: number) =>
  `document.addEventListener("paste", () => {
     const end = ${ms === undefined ? "Infinity" : `performance.now() + ${ms}`};
     while (performance.now() < end) {}
   });
   return null;`;

describe("a page held by reading a paste when the application is quit", () => {
  useWindowManager();
  const session = useRunningApp({
    xWindow: true,
    startLater: true,
    prepare: (profile) => writeOpenCanvas(defaultDataFolder(profile), canvas, created),
  });
  const folder = () => path.join(session.dataFolder, "canvases", canvas);
  afterAll(releaseClipboard);

  test("is waited for past a stuck page's bound, and the card typed after the paste lands", async () => {
    const app = await session.start();
    const title = "Typed behind a slow paste";
    // Longer than a page that answers nothing is given, well within the wait for a working one.
    await app.evalIn("main", holdPastes(5000));
    await offerOnClipboard("# Slow paste\n\nwords");
    await focusWindow(session.window);
    await xdotool(
      "key",
      "ctrl+v",
      "n",
      "type",
      "--delay",
      keyDelayMs,
      "--args",
      "1",
      title,
      "key",
      "ctrl+q",
    );
    expect((await app.exited).code).toBe(0);
    await session.start();
    const expected = ["Slow paste", title];
    const titles = await settled(expected, async () => {
      const names = await readdir(path.join(folder(), ".pellory", "cards")).catch(() => []);
      const stored = await Promise.all(
        names.map(
          async (name) =>
            JSON.parse(
              await readFile(path.join(folder(), ".pellory", "cards", name), "utf8"),
            ) as StoredCard,
        ),
      );
      return stored.map((card) => card.title).sort();
    });
    expect(titles).toEqual(expected);
  });

  test("ends all the same when it never comes back from the paste", async () => {
    const app = session.app.child.exitCode === null ? session.app : await session.start();
    await app.evalIn("main", holdPastes());
    await offerOnClipboard("held for good");
    await focusWindow(session.window);
    await xdotool("key", "ctrl+v", "key", "ctrl+q");
    expect((await app.exited).code).toBe(0);
  });
});
