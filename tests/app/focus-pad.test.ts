// The Focus pad in the real application: popped out from the Focus page it shows its rows in a
// window the system draws, and after a restart the remembered pad comes back drawn too.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  RunningApp,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const padWindow = "pad-focus";
const titles = ["Plan the garden", "Read the manual"];

async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Home", created);
  for (const [i, title] of titles.entries()) {
    await write(`canvases/Home/.pellory/cards/k${i + 1}.json`, {
      id: `k${i + 1}`,
      title,
      type: "task",
      rect: { x: i * 3, y: 0, w: 2, h: 2 },
      hours: 2,
      progress: 0.25,
      source: { kind: "manual" },
      estimate: { kind: "manual" },
      createdAt: created,
      updatedAt: created,
    });
  }
  await write("canvases/Home/.pellory/now.json", { cardIds: ["k1", "k2"] });
}

/** What the pad's page sees of itself: whether it is drawn, its viewport and its rows. */
interface PadView {
  visibility: string;
  width: number;
  height: number;
  rows: string[];
  rowHeight: number;
}

const padView = (app: RunningApp) =>
  app.evalIn<PadView>(
    padWindow,
    `const rows = [...document.querySelectorAll(".now-row")];
     return {
       visibility: document.visibilityState,
       width: window.innerWidth,
       height: window.innerHeight,
       rows: rows.map((row) => row.querySelector(".now-row-title")?.textContent ?? ""),
       rowHeight: rows[0]?.getBoundingClientRect().height ?? 0,
     };`,
  );

/** Waits until the pad's window is shown and its page is drawn with both rows. */
async function drawnPad(app: RunningApp): Promise<PadView> {
  await waitFor("the pad's window", async () =>
    (await app.windows()).includes(padWindow) ? true : undefined,
  );
  await app.waitForPage(padWindow);
  return waitFor("the drawn pad", async () => {
    const info = await app.windowInfo(padWindow);
    const view = await padView(app);
    return info.visible && view.visibility === "visible" && view.rows.length === 2
      ? view
      : undefined;
  });
}

describe("the Focus pad", () => {
  let padFile: string;
  const session = useRunningApp({
    async prepare(profile) {
      padFile = path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop", "focus-pad.json");
      await seedDataFolder(defaultDataFolder(profile));
    },
    startLater: true,
  });

  const quit = async (running: RunningApp) => {
    await running
      .evalIn("main", `void window.__PELLORY_INTERNALS__.invoke("quit"); return null;`)
      .catch(() => null);
    expect((await running.exited).code).toBe(0);
  };

  test("pops out from the Focus page and draws its rows", async () => {
    const running = await session.start();
    await waitFor("the pop-out key of the Focus page", async () =>
      (await running.evalIn<boolean>(
        "main",
        `const key = document.querySelector(".now-pop-out");
         if (!key || key.hidden) return false;
         key.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
    const view = await drawnPad(running);
    expect(view.rows).toEqual(titles);
    expect(view.width).toBeGreaterThan(0);
    expect(view.height).toBeGreaterThan(0);
    expect(view.rowHeight).toBe(64);
    expect(JSON.parse(await readFile(padFile, "utf8"))).toMatchObject({ out: true });
    await quit(running);
  });

  test("comes back drawn after a restart", async () => {
    const view = await drawnPad(await session.start());
    expect(view.rows).toEqual(titles);
    expect(view.width).toBeGreaterThan(0);
  });
});
