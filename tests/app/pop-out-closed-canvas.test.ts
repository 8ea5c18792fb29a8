// A tall card of a canvas that is not open, popped out: its window and card take the tall
// card's size, and marking it done in its window takes it off the main window's Focus page and
// out of the stored Focus order at once, without opening its canvas.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { defaultDataFolder, useRunningApp, waitFor, writeDataFile, type Profile } from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const cardWindow = "card-Garden-t1";

function card(id: string, title: string, rect: { w: number; h: number }) {
  return {
    id,
    title,
    type: "task",
    rect: { x: 0, y: 0, ...rect },
    hours: 1,
    progress: 0.5,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  };
}

async function seed(profile: Profile, dataFolder: string): Promise<void> {
  const write = (file: string, value: unknown) => writeDataFile(dataFolder, file, value);
  await write("pellory.json", {
    formatVersion: 2,
    createdAt: created,
    lastOpenedCanvasId: "Home",
    settings: {},
    focusOrder: [
      { canvasId: "Garden", cardId: "t1" },
      { canvasId: "Home", cardId: "h1" },
    ],
  });
  for (const [id, at] of [
    ["Garden", "2026-01-05T10:00:00.000Z"],
    ["Home", "2026-01-06T10:00:00.000Z"],
  ]) {
    await write(`canvases/${id}/.pellory/canvas.json`, { id, title: id, createdAt: at });
  }
  await write("canvases/Garden/.pellory/cards/t1.json", card("t1", "Tall list", { w: 1, h: 4 }));
  await write("canvases/Garden/.pellory/now.json", { cardIds: ["t1"] });
  await write("canvases/Home/.pellory/cards/h1.json", card("h1", "Home chores", { w: 2, h: 2 }));
  await write("canvases/Home/.pellory/now.json", { cardIds: ["h1"] });
  const appData = path.join(profile.env.XDG_DATA_HOME!, "app.pellory.desktop");
  await writeDataFile(appData, "pop-outs.json", [
    { canvasId: "Garden", cardId: "t1", pinned: false },
  ]);
}

interface Box {
  left: number;
  top: number;
  right: number;
  width: number;
  height: number;
}

describe("a popped-out tall card of a canvas that is not open", () => {
  const session = useRunningApp({
    prepare: (profile) => seed(profile, defaultDataFolder(profile)),
    startLater: true,
  });

  test("fits its window, and leaves Focus at once when marked done there", async () => {
    const running = await session.start();
    const { dataFolder } = session;
    await waitFor("the card's window", async () =>
      (await running.windows()).includes(cardWindow) ? true : undefined,
    );
    await running.waitForPage(cardWindow);

    // A 1 x 4 card: a 110 x 440 card box 16 px inside a 142 x 484 window.
    const info = await running.windowInfo(cardWindow);
    expect([info.width, info.height]).toEqual([142, 484]);
    const geometry = await waitFor("the card drawn in its window", async () => {
      const drawn = await running.evalIn<{ width: number; card: Box; tools: Box[] } | null>(
        cardWindow,
        `const card = document.querySelector(".near-card");
         if (!card) return null;
         const box = (element) => {
           const r = element.getBoundingClientRect();
           return { left: r.left, top: r.top, right: r.right, width: r.width, height: r.height };
         };
         return {
           width: window.innerWidth,
           card: box(card),
           tools: [...document.querySelectorAll(".pop-out-tools")].map(box),
         };`,
      );
      return drawn ?? undefined;
    });
    expect(geometry.width).toBe(142);
    expect(geometry.card.left).toBeCloseTo(16, 0);
    expect(geometry.card.top).toBeCloseTo(16, 0);
    expect(geometry.card.width).toBeCloseTo(110, 0);
    expect(geometry.card.height).toBeCloseTo(440, 0);
    // The key rows sit inside the card.
    expect(geometry.tools).toHaveLength(2);
    for (const tools of geometry.tools) {
      expect(tools.left).toBeGreaterThanOrEqual(geometry.card.left);
      expect(tools.right).toBeLessThanOrEqual(geometry.card.left + geometry.card.width);
    }

    // The main window's Focus page lists both cards.
    const rows = () =>
      running.evalIn<string[]>(
        "main",
        `const key = document.querySelector(".now-key");
         if (key && key.getAttribute("aria-pressed") !== "true") key.click();
         return [...document.querySelectorAll(".now-row")].map((row) => row.dataset.id);`,
      );
    await waitFor("both Focus rows", async () => ((await rows()).length === 2 ? true : undefined));

    // Mark as done from the window's own menu.
    await running.evalIn(
      cardWindow,
      `document.querySelector('[aria-label="More"]').click();
       const item = [...document.querySelectorAll(".menu-item")]
         .find((entry) => entry.textContent.trim() === "Mark as done");
       item.click();
       return null;`,
    );
    const markedAt = Date.now();
    await waitFor("the card off the Focus page", async () => {
      const ids = await rows();
      return ids.length === 1 && ids[0] === "Home/h1" ? true : undefined;
    });
    console.log(`The Focus page dropped the card ${Date.now() - markedAt} ms after the click`);
    const manifest = await waitFor("the stored order without the card", async () => {
      const value = JSON.parse(await readFile(path.join(dataFolder, "pellory.json"), "utf8")) as {
        focusOrder?: unknown[];
      };
      return value.focusOrder?.length === 1 ? value : undefined;
    });
    expect(manifest.focusOrder).toEqual([{ canvasId: "Home", cardId: "h1" }]);
    const stored = JSON.parse(
      await readFile(path.join(dataFolder, "canvases/Garden/.pellory/cards/t1.json"), "utf8"),
    ) as { progress: number };
    expect(stored.progress).toBe(1);
    await waitFor("the card's window closed", async () =>
      (await running.windows()).includes(cardWindow) ? undefined : true,
    );
  });
});
