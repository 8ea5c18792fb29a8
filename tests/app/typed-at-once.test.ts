// Keys typed at once after a card is drawn or double-clicked into being, in the real window with
// the real pointer and keys: a drag of any size at any zoom (18 × 14 px at the zoom a new card's
// writing leaves the view, 120 × 90 px and a 700 × 5 px strip at the deepest zoom) makes a card whose writer opens and
// takes the whole line, and no key acts on the canvas (N a second card, A the arrow tool), also
// when the quit key follows at once (the card is there, titled, after a restart). With the page
// kept busy, keys typed after the release reach the page before the release does: they are still
// the new card's, or the new label's.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { storedCards } from "./fileDrops";
import { focusWindow, useRunningApp, waitFor, writeOpenCanvas, xdotool } from "./harness";

const created = "2026-01-05T10:00:00.000Z";
/** N and A first: were they to reach the canvas, they would make a card and take a tool. */
const titleOf = (what: string) => `nap then plan the spring garden ${what}`;
/** As fast as a quick typist: the page is still taking the keys when the next one comes. */
const keyDelayMs = "40";

interface Point {
  x: number;
  y: number;
}

describe("a card drawn or double-clicked and typed into at once", () => {
  const session = useRunningApp({ xWindow: true, startLater: true });
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const cards = (canvas: string) => storedCards(path.join(session.dataFolder, "canvases", canvas));

  /** Starts the application on a canvas of its own, empty, whose view is at the zoom given. */
  async function openCanvas(canvas: string, zoom: number): Promise<void> {
    await session.app?.stop();
    await writeOpenCanvas(session.dataFolder, canvas, created, { camera: { x: 0, y: 0, zoom } });
    await session.start();
    await focusWindow(session.window);
  }

  /** A spot of the stage well away from the corners' controls and the dock. */
  const emptySpot = () =>
    inPage<Point>(
      `const r = document.querySelector(".stage").getBoundingClientRect();
       return { x: Math.round(r.left + r.width * 0.3), y: Math.round(r.top + r.height * 0.35) };`,
    );

  /** Turns draw mode on with the dock's key and puts the pointer down where the drag starts. */
  async function pressToDraw(): Promise<Point> {
    const key = await inPage<Point>(
      `const r = document.querySelector('.dock [aria-label^="Drag on an empty area"]')
         .getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    await session.app.movePointer(session.window, key);
    await session.app.click(key);
    const from = await emptySpot();
    await session.app.movePointer(session.window, from);
    await session.app.pointerSeen("pointerdown", from, () => xdotool("mousedown", "1"));
    return from;
  }

  /** Keeps the page's thread busy 200 ms of every 210 until `stopBusy`, as a heavy page is. */
  const busyPage = () =>
    inPage(
      `window.__pelloryTestBusy = setInterval(() => {
         const end = performance.now() + 200;
         while (performance.now() < end);
       }, 210);
       return null;`,
    );
  const stopBusy = () => inPage("clearInterval(window.__pelloryTestBusy); return null;");

  /** Waits for the writer, ends it with Escape and answers the canvas's cards once it is saved. */
  async function finished(canvas: string, title: string) {
    await waitFor(
      "the new card's writer",
      async () =>
        (await inPage<boolean>(`return document.activeElement?.closest(".near-writer") != null`)) ||
        undefined,
    );
    await xdotool("key", "Escape");
    return waitFor(`the card titled “${title}”`, async () => {
      const stored = await cards(canvas);
      return stored.some((card) => card.title === title) ? stored : undefined;
    });
  }

  const toolTaken = () =>
    inPage<boolean>(
      `const layer = document.querySelector(".world-layer");
       return layer.classList.contains("is-arrow-tool") || layer.classList.contains("is-label-tool");`,
    );

  const drags = [
    { name: "an 18 × 14 px drag", canvas: "Short", zoom: 400, w: 18, h: 14 },
    { name: "a 120 × 90 px drag at the deepest zoom", canvas: "Deep", zoom: 1200, w: 120, h: 90 },
    { name: "a 700 × 5 px strip at the deepest zoom", canvas: "Strip", zoom: 1200, w: 700, h: 5 },
  ];

  test.each(drags)("$name makes one card titled by the line", async ({ canvas, zoom, w, h }) => {
    await openCanvas(canvas, zoom);
    const from = await pressToDraw();
    const to = { x: from.x + w, y: from.y + h };
    await session.app.pointerSeen("pointermove", to, () =>
      xdotool("mousemove", "--window", session.window, String(to.x), String(to.y)),
    );
    // One xdotool: no pause between the release and the keys, as a person starts typing at once.
    const title = titleOf(canvas);
    await xdotool("mouseup", "1", "type", "--delay", keyDelayMs, "--args", "1", title);
    const stored = await finished(canvas, title);
    expect(stored.map((card) => card.title)).toEqual([title]);
    expect(stored[0].source.kind).toBe("markdown");
    expect(await toolTaken()).toBe(false);
  });

  test.each(drags)("$name and Ctrl+Q at once keep the card and its title", async (drag) => {
    const canvas = `${drag.canvas} quit`;
    await openCanvas(canvas, drag.zoom);
    const from = await pressToDraw();
    const to = { x: from.x + drag.w, y: from.y + drag.h };
    await session.app.pointerSeen("pointermove", to, () =>
      xdotool("mousemove", "--window", session.window, String(to.x), String(to.y)),
    );
    const title = titleOf(canvas);
    await xdotool(
      ...["mouseup", "1", "type", "--delay", keyDelayMs, "--args", "1", title, "key", "ctrl+q"],
    );
    expect((await session.app.exited).code).toBe(0);
    await session.start();
    const stored = await cards(canvas);
    expect(stored.map((card) => [card.title, card.source.kind])).toEqual([[title, "markdown"]]);
  });

  test.each([
    ["drawn", "Busy drawn"],
    ["made with a double-click", "Busy clicked"],
  ])("a card %s on a busy page takes the keys that overtake the release", async (how, canvas) => {
    await openCanvas(canvas, 40);
    const title = titleOf(canvas);
    const typing = ["type", "--delay", keyDelayMs, "--args", "1", title];
    let from: Point;
    if (how === "drawn") from = await pressToDraw();
    else {
      from = await emptySpot();
      await session.app.movePointer(session.window, from);
    }
    await busyPage();
    try {
      if (how === "drawn") {
        // The moves are not waited for: they queue up while the page is busy, and the keys,
        // which go their own way, come before the release.
        const moves = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].flatMap((step) => [
          "mousemove",
          "--window",
          session.window,
          String(from.x + step * 25),
          String(from.y + step * 16),
        ]);
        await xdotool(...moves, "mouseup", "1", ...typing);
      } else {
        await xdotool("click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.008", ...typing);
      }
    } finally {
      // Every key is typed, and the first ones have met the release: the page may catch up.
      await stopBusy();
    }
    const stored = await finished(canvas, title);
    expect(stored.map((card) => card.title)).toEqual([title]);
    expect(await toolTaken()).toBe(false);
  });

  test("a label placed with T and a click on a busy page takes the keys that overtake the click", async () => {
    const canvas = "Busy label";
    await openCanvas(canvas, 40);
    const spot = await emptySpot();
    await session.app.movePointer(session.window, spot);
    await xdotool("key", "t");
    await waitFor(
      "the label tool",
      async () =>
        (await inPage<boolean>(`return document.querySelector(".is-label-tool") !== null`)) ||
        undefined,
    );
    const text = "nap then tidy";
    await busyPage();
    try {
      // A hand that clicks moves a little meanwhile: the moves queue up while the page is busy.
      const jiggle = [1, 2, 1, 2, 1, 0].flatMap((dx) => [
        "mousemove",
        "--window",
        session.window,
        String(spot.x + dx),
        String(spot.y),
      ]);
      await xdotool(
        ...["mousedown", "1", ...jiggle, "mouseup", "1"],
        ...["type", "--delay", keyDelayMs, "--args", "1", text],
      );
    } finally {
      await stopBusy();
    }
    await waitFor(
      "the label's text in its field",
      async () =>
        (await inPage<string | undefined>(`return document.querySelector(".ink-field")?.value`)) ===
          text || undefined,
    );
    await xdotool("key", "Escape");
    const inkFile = path.join(session.dataFolder, "canvases", canvas, ".pellory", "ink.json");
    const ink = await waitFor("the label saved", async () => {
      const saved = await readFile(inkFile, "utf8").catch(() => "");
      return saved.includes(text)
        ? (JSON.parse(saved) as { labels: { text: string }[] })
        : undefined;
    });
    expect(ink.labels.map((label) => label.text)).toEqual([text]);
    expect(await cards(canvas)).toEqual([]);
    expect(await toolTaken()).toBe(false);
  });
});
