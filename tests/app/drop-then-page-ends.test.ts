// A file dropped on the canvas a moment before the main window's page ends (its web process
// killed, as the system's out-of-memory killer ends one): whatever the host copied of it into the
// canvas's "Files" folder is listed by a card, or recorded for the purge at the next start;
// none is left that nothing lists.
import { existsSync } from "node:fs";
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { defaultDataFolder, sleep, useRunningApp, waitFor, type RunningApp } from "./harness";
import {
  dragFiles,
  dropsCanvas,
  dropTextOf,
  seedDropsCanvas,
  stageBox,
  storedCards,
} from "./fileDrops";
import { newWebProcess } from "./webProcesses";

/** How often the test looks for the dropped file's copy, to end the page then. */
const lookEveryMs = 2;
/** A generous bound that only ends a hang: the copy lands within moments of the drop. */
const copiedWithinMs = 30_000;

/** Kills the main window's page and waits until the application has heard of its end. */
async function killMainPage(app: RunningApp, victim: number): Promise<void> {
  const heard = "the page of the window main ended (crashed)";
  const before = app.said.stderr.split(heard).length;
  process.kill(victim, "SIGKILL");
  await waitFor("the application to hear that the main page ended", async () =>
    app.said.stderr.split(heard).length > before ? true : undefined,
  );
}

async function pageBack(app: RunningApp): Promise<void> {
  await waitFor("the main page loaded again", async () =>
    (await app
      .evalIn<boolean>(
        "main",
        `return location.search.includes("revived=crashed") &&
           document.documentElement.dataset.ready === "1";`,
      )
      .catch(() => false))
      ? true
      : undefined,
  );
}

describe("a file dropped as the main page ends", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDropsCanvas(defaultDataFolder(profile)),
    xWindow: true,
  });

  test("is listed by its card, or recorded for the purge, never left unlisted", async () => {
    const { app } = session;
    const name = "read at once.txt";
    const dropped = path.join(session.profile.root, name);
    await writeFile(dropped, dropTextOf("Read at once"));
    const victim = await newWebProcess(app.child.pid!, new Set(), "the main window");
    const box = await stageBox(app);
    const dragEnded = await dragFiles(
      app,
      [dropped],
      { x: Math.round(box.left + box.width * 0.75), y: Math.round(box.top + box.height * 0.3) },
      { atRelease: true },
    );
    // Ended as soon as the file's copy is there, long before the autosave's quiet time has
    // passed since its card landed.
    const copy = path.join(session.dataFolder, "canvases", dropsCanvas, "Files", name);
    const giveUpAt = Date.now() + copiedWithinMs;
    while (!existsSync(copy)) {
      if (Date.now() > giveUpAt) throw new Error("the dropped file was never copied");
      await sleep(lookEveryMs);
    }
    await killMainPage(app, victim);
    await dragEnded();
    await pageBack(app);
    // A clean end waits for the host's copies under way: what is in the folder then is all.
    expect((await app.stop()).code).toBe(0);

    const folder = path.join(session.dataFolder, "canvases", dropsCanvas);
    const copies = await readdir(path.join(folder, "Files")).catch(() => [] as string[]);
    const listed = new Set((await storedCards(folder)).map((card) => card.source.assetPath));
    const purge = await readFile(path.join(folder, ".pellory", "purge-pending.json"), "utf8")
      .then((text) => (JSON.parse(text) as { paths: string[] }).paths)
      .catch(() => [] as string[]);
    const unlisted = copies
      .map((copy) => `Files/${copy}`)
      .filter((copy) => !listed.has(copy) && !purge.includes(copy));
    expect(unlisted).toEqual([]);
  });
});
