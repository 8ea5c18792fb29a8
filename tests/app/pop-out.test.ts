// Popped-out cards in the real application: a card pops out from its menu into a window of its
// size, a tick in that window lands in the card's file, closing the main window only hides it
// while the card is out, Ctrl+Q in the card's window quits at once, the hidden main window
// waited for in nothing, the window comes back at its place
// after a restart, and putting the card back shows the main window again.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  focusWindow,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
/** What Pellory says when a page did not take the keys typed before a close or a quit in time. */
const keysNotTaken = "did not take the keys typed before in time";
const cardWindow = "card-Reading-k1";
const noteText = "# Plan\n\n- [ ] read the brief\n- [ ] write the outline\n";

async function seedDataFolder(dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await writeOpenCanvas(dataFolder, "Reading", created);
  await write("canvases/Reading/Notes/Plan.md", noteText);
  await write("canvases/Reading/.pellory/cards/k1.json", {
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

describe("a popped-out card", () => {
  let popOutsFile: string;
  const session = useRunningApp({
    async prepare(profile) {
      popOutsFile = path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop", "pop-outs.json");
      await seedDataFolder(defaultDataFolder(profile));
    },
    startLater: true,
  });

  const records = async () =>
    JSON.parse(await readFile(popOutsFile, "utf8").catch(() => "[]")) as Record<string, unknown>[];

  test("pops out at its size, takes a tick into its file, and keeps the hidden main window", async () => {
    const running = await session.start();
    // The card's own menu, opened where the card is drawn.
    await waitFor("the Pop out entry", async () =>
      (await running.evalIn<boolean>(
        "main",
        `const card = document.querySelector(".near-card");
         if (!card) return false;
         const r = card.getBoundingClientRect();
         document.querySelector(".world-layer").dispatchEvent(new MouseEvent("contextmenu", {
           bubbles: true, cancelable: true, button: 2,
           clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
         const entry = [...document.querySelectorAll(".menu-item")].find((item) => item.textContent.trim() === "Pop out");
         if (!entry) return false;
         entry.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
    await waitFor("the card's window", async () =>
      (await running.windows()).includes(cardWindow) ? true : undefined,
    );
    await running.waitForPage(cardWindow);
    const info = await running.windowInfo(cardWindow);
    expect([info.width, info.height]).toEqual([332, 344]);
    expect(await records()).toEqual([
      expect.objectContaining({ canvasId: "Reading", cardId: "k1", pinned: false }),
    ]);

    // A tick in the card's window lands in the note's file.
    await waitFor("the task box in the card window", async () =>
      (await running.evalIn<boolean>(
        cardWindow,
        `const box = document.querySelector(".near-card .md-task input");
         if (!box) return false;
         box.checked = true;
         box.dispatchEvent(new Event("change", { bubbles: true }));
         return true;`,
      ))
        ? true
        : undefined,
    );
    const notePath = path.join(session.dataFolder, "canvases", "Reading", "Notes", "Plan.md");
    await waitFor("the ticked file", async () =>
      (await readFile(notePath, "utf8")).includes("- [x] read the brief") ? true : undefined,
    );

    // Moving the window is remembered.
    const xId = await running.xWindow("Plan");
    await xdotool("windowmove", xId, "200", "150");
    const moved = await waitFor("the stored place", async () => {
      const [record] = await records();
      return record && typeof record.x === "number" ? record : undefined;
    });

    // Closing the main window hides it while the card is out.
    await running.evalIn(
      "main",
      `void window.__PELLORY_INTERNALS__.invoke("window.close"); return null;`,
    );
    await waitFor("the hidden main window", async () =>
      (await running.windowInfo("main")).visible ? undefined : true,
    );
    expect(await running.windows()).toContain(cardWindow);

    // Ctrl+Q in the card's window quits, the main window hidden, and keeps the card out for
    // the next start. No key can wait for the hidden main window's page, so the quit does not
    // wait for it to hand back the keys' marker, which a hidden page never does.
    await focusWindow(xId);
    const quitAt = Date.now();
    await xdotool("key", "ctrl+q");
    const ended = await running.exited;
    console.log(`Ctrl+Q in the card's window ended Pellory in ${Date.now() - quitAt} ms`);
    expect(ended.code).toBe(0);
    expect(ended.stderr).not.toContain(keysNotTaken);
    expect(await records()).toEqual([moved]);
  });

  test("comes back at its place after a restart, and putting it back shows the main window", async () => {
    const running = await session.start();
    const [record] = await records();
    await waitFor("the reopened card window", async () =>
      (await running.windows()).includes(cardWindow) ? true : undefined,
    );
    await running.waitForPage(cardWindow);
    const info = await waitFor("the window at its place", async () => {
      const now = await running.windowInfo(cardWindow);
      return now.x === record!.x && now.y === record!.y ? now : undefined;
    });
    expect([info.width, info.height]).toEqual([332, 344]);

    await running.evalIn(
      "main",
      `void window.__PELLORY_INTERNALS__.invoke("window.close"); return null;`,
    );
    await waitFor("the hidden main window", async () =>
      (await running.windowInfo("main")).visible ? undefined : true,
    );
    await waitFor("the put-back key", async () =>
      (await running.evalIn<boolean>(
        cardWindow,
        // Clicked after the answer: the click closes this very window, which on a busy
        // machine can go before its answer, leaving the request unanswered.
        `const key = document.querySelector('[aria-label="Put back on the canvas"]');
         if (!key) return false;
         setTimeout(() => key.click());
         return true;`,
      ))
        ? true
        : undefined,
    );
    await waitFor("the card window gone", async () =>
      (await running.windows()).includes(cardWindow) ? undefined : true,
    );
    await waitFor("the main window shown", async () =>
      (await running.windowInfo("main")).visible ? true : undefined,
    );
    expect(await records()).toEqual([]);
  });
});
