// A window's web process that grows past the windows' ceiling is ended even while its page holds
// its main thread (where WebKit's own check of its memory runs) and never lets it go: the host
// reads the process's memory from outside and ends it within seconds, and the page comes back
// with the memory notice. So too in the new process of a page that came back, and in a popped-out
// card's window beside the main one, which goes on untouched.
import { readFile } from "node:fs/promises";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  type RunningApp,
} from "./harness";
import { newWebProcess, webProcesses } from "./webProcesses";

const created = "2026-01-05T10:00:00.000Z";
const cardWindow = "card-Home-k1";

/** One canvas with one note card, which can be popped out. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Home", created);
  await write("canvases/Home/Notes/Plan.md", "# Plan\n\n- [ ] read the brief\n");
  await write("canvases/Home/.pellory/cards/k1.json", {
    id: "k1",
    title: "Plan",
    type: "document",
    rect: { x: 0, y: 0, w: 1, h: 1 },
    hours: 1,
    progress: 0,
    source: { kind: "markdown", path: "Notes/Plan.md" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

/**
 * The windows' ceiling for these tests: well above what a page holds of its own once started
 * (some tens of megabytes), well below what the page then takes.
 */
const ceilingMb = 400;
/**
 * What the page grows to before it spins: past the ceiling, and no further, so that a guard that
 * fails leaves the machine its memory.
 */
const heldMb = ceilingMb + 256;
/** How soon after a process passes the ceiling it must have been ended, on a busy machine. */
const endedWithinMs = 10_000;

/** The memory a process holds of its own (as the host counts it), in megabytes; 0 once gone. */
async function ownMb(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  const kb = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)?.[1]);
  return ((kb("RssAnon") || 0) + (kb("VmSwap") || 0)) / 1024;
}

/** Time enough for the page's answer to leave it before it is held. */
const answeredMs = 500;

/**
 * Has the window's page take memory in one run of its main thread, past the ceiling, then spin
 * there for good: nothing of the page runs again, WebKit's check of its memory included.
 */
async function growWithoutYielding(app: RunningApp, window: string): Promise<void> {
  await app.evalIn(
    window,
    `setTimeout(() => {
       const kept = [];
       while (kept.length * 32 < ${heldMb}) {
         const block = new Uint8Array(32 << 20);
         block.fill(1);
         kept.push(block);
       }
       window.__kept = kept;
       for (;;) {}
     }, ${answeredMs});
     return null;`,
  );
}

/** How many times the application said that the window's page ended for memory. */
const memoryEnds = (app: RunningApp, window: string) =>
  app.said.stderr.split(`the page of the window ${window} ended (memory)`).length - 1;

/**
 * Freezes the window's page (its web process `pid`) while it grows past the ceiling, and answers
 * how long after the process was seen past the ceiling the application heard that it ended. A
 * process ended before it was seen past the ceiling counts from when it was last seen within it.
 */
async function endedAfterPassing(app: RunningApp, window: string, pid: number): Promise<number> {
  const before = memoryEnds(app, window);
  await growWithoutYielding(app, window);
  let passedAt: number | undefined;
  let withinAt = Date.now();
  await waitFor(
    `the web process of ${window} ended past the ceiling`,
    async () => {
      if (memoryEnds(app, window) > before) return true;
      const mb = await ownMb(pid);
      if (mb > ceilingMb) passedAt ??= Date.now();
      else if (passedAt === undefined) withinAt = Date.now();
      return undefined;
    },
    60_000,
  );
  return Date.now() - (passedAt ?? withinAt);
}

/**
 * Waits until the window's page was loaded again for its end for memory and the main page told
 * of it: the notice that starts with `notice`.
 */
async function backWithNotice(app: RunningApp, window: string, notice: string): Promise<string> {
  await waitFor(`the page of ${window} loaded again`, async () =>
    (await app
      .evalIn<boolean>(
        window,
        `return location.search.includes("revived=memory") &&
           document.documentElement.dataset.ready === "1";`,
      )
      .catch(() => false))
      ? true
      : undefined,
  );
  return waitFor(`the notice of ${window}'s page`, async () => {
    const texts = await app.evalIn<string[]>(
      "main",
      `return [...document.querySelectorAll(".notice-text")].map((n) => n.textContent);`,
    );
    return texts.find((text) => text.startsWith(notice));
  });
}

/** Pops the only card out from its menu, and waits for its window's page. */
async function popOut(app: RunningApp): Promise<void> {
  await waitFor("the Pop out entry", async () =>
    (await app.evalIn<boolean>(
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
  await waitFor("the card's window", async () =>
    (await app.windows()).includes(cardWindow) ? true : undefined,
  );
  await app.waitForPage(cardWindow);
}

describe("a window whose page grows past the windows' ceiling without yielding", () => {
  const session = useRunningApp({
    prepare: async (profile) => {
      profile.env.PELLORY_TEST_WINDOW_MEMORY_MB = String(ceilingMb);
      await seedDataFolder(defaultDataFolder(profile));
    },
  });

  test("is ended within seconds and comes back with the memory notice, again in its new process", async () => {
    const { app } = session;
    const pid = app.child.pid!;
    let main = await newWebProcess(pid, new Set(), "the main window");
    for (const round of [1, 2]) {
      expect(await ownMb(main), `round ${round}: the page alone is within`).toBeLessThan(
        ceilingMb / 2,
      );
      expect(await endedAfterPassing(app, "main", main), `round ${round}`).toBeLessThan(
        endedWithinMs,
      );
      expect(app.said.stderr).toContain("past the windows' ceiling of 400 MB: it is ended");
      expect(await backWithNotice(app, "main", "Pellory's window ran out of memory")).toContain(
        "so it was loaded again where it was",
      );
      const known = new Set([main]);
      main = await newWebProcess(pid, known, "the main window loaded again");
    }
    expect(app.said.stderr).not.toContain("not known to the memory guard");
  });

  test("in a popped-out card's window, ends that window's page alone", async () => {
    const { app } = session;
    const pid = app.child.pid!;
    const before = new Set((await webProcesses(pid)).keys());
    await popOut(app);
    const card = await newWebProcess(pid, before, "the card's window");
    const mainEnds = memoryEnds(app, "main");

    expect(await endedAfterPassing(app, cardWindow, card)).toBeLessThan(endedWithinMs);
    await backWithNotice(app, cardWindow, "A popped-out card's window");
    expect(memoryEnds(app, "main")).toBe(mainEnds);
    const now = await webProcesses(pid);
    for (const process of before) expect(now.has(process), "the main window's process").toBe(true);
  });
});
