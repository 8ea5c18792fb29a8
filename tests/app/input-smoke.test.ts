// The whole application under X: a card drawn with the dock's draw key and the mouse, moved
// by dragging it, and put back with Ctrl+Z, all through real X input.
import { describe, expect, test } from "vitest";
import { sleep, useRunningApp, waitFor, xdotool } from "./harness";

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** X input reaches the page through the event loop; this leaves it time to arrive. */
const settleMs = 300;
/** Pause between the steps of a drag, so that each reaches the page as its own move. */
const stepMs = 50;

describe("canvas input in the real window", () => {
  const session = useRunningApp({ xWindow: true });

  const boxOf = (selector: string) =>
    session.app.evalIn<Box | null>(
      "main",
      `const element = document.querySelector(${JSON.stringify(selector)});
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    );

  const move = (x: number, y: number) =>
    xdotool("mousemove", "--window", session.window, String(Math.round(x)), String(Math.round(y)));

  async function dragBy(from: { x: number; y: number }, dx: number, dy: number) {
    await move(from.x, from.y);
    await sleep(settleMs);
    await xdotool("mousedown", "1");
    await sleep(stepMs);
    for (let step = 1; step <= 6; step++) {
      await move(from.x + (dx * step) / 6, from.y + (dy * step) / 6);
      await sleep(stepMs);
    }
    await xdotool("mouseup", "1");
    await sleep(settleMs);
  }

  /** The close-up card's box once the camera has stopped moving. */
  const settledBox = () =>
    waitFor("the card at rest", async () => {
      const first = await boxOf(".near-card");
      await sleep(settleMs);
      const second = await boxOf(".near-card");
      return first && second && JSON.stringify(first) === JSON.stringify(second)
        ? second
        : undefined;
    });

  test("draws a card, moves it and undoes the move", async () => {
    const drawKey = await waitFor("the dock's draw key", () =>
      boxOf('.dock [aria-label^="Drag on an empty area"]').then((box) => box ?? undefined),
    );
    await waitFor("an empty canvas", async () =>
      (await session.app.evalIn<number>(
        "main",
        "return document.querySelectorAll('.near-card').length",
      )) === 0
        ? true
        : undefined,
    );
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await move(drawKey.x + drawKey.w / 2, drawKey.y + drawKey.h / 2);
    await xdotool("click", "1");
    await sleep(settleMs);
    const stage = (await boxOf(".stage"))!;
    const corner = { x: stage.x + stage.w / 2 - 200, y: stage.y + stage.h / 2 - 100 };
    await dragBy(corner, 320, 200);
    await waitFor("the drawn card", () => boxOf(".near-card").then((box) => box ?? undefined));
    expect((await settledBox()).w).toBeGreaterThan(300);
    await xdotool("type", "--delay", "50", "Plan");
    await sleep(settleMs);
    await move(stage.x + 40, stage.y + stage.h - 120);
    await xdotool("click", "1");
    // Writing flies the camera to the card; the drag starts once it has come to rest.
    const drawn = await settledBox();

    await dragBy({ x: drawn.x + drawn.w / 2, y: drawn.y + drawn.h / 2 }, 120, 80);
    const moved = (await boxOf(".near-card"))!;
    expect(moved.x - drawn.x).toBeCloseTo(120, -1);
    expect(moved.y - drawn.y).toBeCloseTo(80, -1);

    await xdotool("key", "--window", session.window, "ctrl+z");
    const back = await waitFor("the card back in place", async () => {
      const box = await boxOf(".near-card");
      return box && Math.abs(box.x - drawn.x) <= 2 && Math.abs(box.y - drawn.y) <= 2
        ? box
        : undefined;
    });
    expect(back.w).toBe(moved.w);
  });

  /** The box of the first element under a selector whose text is the given one. */
  const boxOfText = (selector: string, text: string) =>
    session.app.evalIn<Box | null>(
      "main",
      `const element = [...document.querySelectorAll(${JSON.stringify(selector)})]
         .find((item) => item.textContent.trim() === ${JSON.stringify(text)});
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    );

  const centre = (box: Box) => ({ x: box.x + box.w / 2, y: box.y + box.h / 2 });

  async function clickAt(point: { x: number; y: number }, button = "1") {
    await move(point.x, point.y);
    await sleep(settleMs);
    await xdotool("click", button);
    await sleep(settleMs);
  }

  const textOf = (selector: string) =>
    session.app.evalIn<string | null>(
      "main",
      `const element = document.querySelector(${JSON.stringify(selector)});
       return element ? (element.value ?? element.textContent) : null;`,
    );

  /** Opens the "Set hours…" popover through the card's menu; answers what its field shows. */
  async function openHoursPopover(at: { x: number; y: number }): Promise<string> {
    await clickAt(at, "3");
    const entry = await waitFor("the menu's Set hours entry", () =>
      boxOfText(".menu-item", "Set hours…").then((box) => box ?? undefined),
    );
    await clickAt(centre(entry));
    return waitFor("the hours field", () =>
      textOf(".confirm:not([hidden]) .confirm-field").then((text) => text ?? undefined),
    );
  }

  test("the card menu sets hours, Delete asks first, and the wheel zooms", async () => {
    const card = centre(await settledBox());
    await clickAt(card);
    await openHoursPopover(card);
    await xdotool("key", "--window", session.window, "ctrl+a");
    await xdotool("type", "--delay", "50", "4");
    await xdotool("key", "--window", session.window, "Return");
    await sleep(settleMs);
    expect(await openHoursPopover(card)).toBe("4h");
    await xdotool("key", "--window", session.window, "Escape");
    await sleep(settleMs);

    await xdotool("key", "--window", session.window, "Delete");
    const question = await waitFor("the delete confirmation", () =>
      textOf(".confirm:not([hidden]) .confirm-text").then((text) => text ?? undefined),
    );
    expect(question).toBe("Delete “Plan”?");
    await xdotool("key", "--window", session.window, "Return");
    // The card's actions bar goes with it.
    await waitFor("the card gone", async () =>
      (await session.app.evalIn<boolean>(
        "main",
        "return document.querySelector('.card-actions').hidden",
      ))
        ? true
        : undefined,
    );
    await xdotool("key", "--window", session.window, "ctrl+z");
    expect(await openHoursPopover(card)).toBe("4h");
    await xdotool("key", "--window", session.window, "Escape");

    const before = await textOf(".dock-readout");
    await move(card.x, card.y);
    await sleep(settleMs);
    await xdotool("click", "4");
    const after = await waitFor("the zoom to change", async () => {
      const now = await textOf(".dock-readout");
      return now !== before ? now : undefined;
    });
    expect(parseInt(after!, 10)).toBeGreaterThan(parseInt(before!, 10));
  });
});
