// What the tables of hostile files share: the memory of the app's web processes, a watch over
// the main window's page and processes while a file is read, and a canvas emptied between rows
// so that every row of a table runs in one app, as a user drops one file after another.
import { readFile } from "node:fs/promises";
import { storedCards } from "./fileDrops";
import { pressKeys, sleep, waitFor, type AppSession, type RunningApp } from "./harness";
import { webProcesses } from "./webProcesses";

/** How often the main page is asked for an answer, and the processes' memory read. */
const askEveryMs = 200;

/** A process's resident size now and at its peak (since it started, or since `reset`), in MB. */
export async function residentMb(pid: number): Promise<{ now: number; peak: number }> {
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  return {
    now: Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024,
    peak: Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024,
  };
}

/** The main window's web process: the only one once its page has started. */
export function mainWebProcess(app: RunningApp): Promise<number> {
  return waitFor("the main window's process alone", async () => {
    const all = [...(await webProcesses(app.child.pid!)).keys()];
    return all.length === 1 ? all[0] : undefined;
  });
}

export interface Watched {
  /** The main page's slowest answer, in ms. */
  slowestMs: number;
  /** The main window's web process's largest size seen, in MB. */
  mainPeakMb: number;
  /** The largest size of any other web process seen (a document or measuring one), in MB. */
  othersPeakMb: number;
}

/**
 * Until the returned stop, asks the main page for an answer and reads the size of the main
 * window's web process and of every other; the stop answers what was seen.
 */
export function watchWindow(app: RunningApp, main: number): () => Promise<Watched> {
  let stopped = false;
  const seen: Watched = { slowestMs: 0, mainPeakMb: 0, othersPeakMb: 0 };
  const running = (async () => {
    while (!stopped) {
      const asked = performance.now();
      await app.evalIn("main", "return 1;").catch(() => undefined);
      seen.slowestMs = Math.max(seen.slowestMs, performance.now() - asked);
      for (const pid of (await webProcesses(app.child.pid!)).keys()) {
        const { now } = await residentMb(pid);
        if (pid === main) seen.mainPeakMb = Math.max(seen.mainPeakMb, now);
        else seen.othersPeakMb = Math.max(seen.othersPeakMb, now);
      }
      await sleep(askEveryMs);
    }
  })();
  return async () => {
    stopped = true;
    await running;
    return seen;
  };
}

/**
 * Waits until the main window's web process stands within `withinMb` of `startMb` (what a row
 * left is let go as the page collects it), giving up after `giveUpMs`; answers where it stands.
 */
export async function settledMb(
  main: number,
  startMb: number,
  withinMb: number,
  giveUpMs: number,
): Promise<number> {
  return waitFor(
    "the main window's process back near its start",
    async () => {
      const { now } = await residentMb(main);
      return now < startMb + withinMb ? now : undefined;
    },
    giveUpMs,
  ).catch(async () => (await residentMb(main)).now);
}

/**
 * Deletes every card of the open canvas as a user does (all selected, Delete, the question
 * answered), so that the next file lands on an empty canvas; waits until none is stored.
 */
export async function emptyCanvas(session: AppSession, canvasFolder: string): Promise<void> {
  if ((await storedCards(canvasFolder)).length === 0) return;
  await pressKeys(session.window, "ctrl+a");
  await pressKeys(session.window, "Delete");
  await waitFor(
    "the delete question",
    async () =>
      (await session.app.evalIn<boolean>(
        "main",
        "return document.querySelector('.confirm:not([hidden])') !== null;",
      )) || undefined,
  );
  await pressKeys(session.window, "Return");
  await waitFor("the canvas empty", async () =>
    (await storedCards(canvasFolder)).length === 0 ? true : undefined,
  );
}
