// The whole application under X: a card drawn with the dock's draw key and the mouse, moved
// by dragging it, and put back with Ctrl+Z, all through real X input.
import { describe, expect, test } from "vitest";
import { useRunningApp, waitFor, xdotool } from "./harness";

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A drag's moves: each one waits until the page has seen it, so each counts as its own move. */
const dragSteps = 6;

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

  const pointAt = (x: number, y: number) => ({ x: Math.round(x), y: Math.round(y) });

  const move = (point: { x: number; y: number }) =>
    xdotool("mousemove", "--window", session.window, String(point.x), String(point.y));

  async function dragBy(from: { x: number; y: number }, dx: number, dy: number) {
    const start = pointAt(from.x, from.y);
    await session.app.movePointer(session.window, start);
    await session.app.pointerSeen("pointerdown", start, () => xdotool("mousedown", "1"));
    let point = start;
    for (let step = 1; step <= dragSteps; step++) {
      const next = pointAt(from.x + (dx * step) / dragSteps, from.y + (dy * step) / dragSteps);
      await session.app.pointerSeen("pointermove", next, () => move(next));
      point = next;
    }
    await session.app.pointerSeen("pointerup", point, () => xdotool("mouseup", "1"));
  }

  /**
   * The close-up card's box once the camera has stopped moving: a fly moves it on every frame
   * until it ends, so a box that holds over two frames is at rest.
   */
  const settledBox = () =>
    waitFor("the card at rest", async () => {
      const held = await session.app.evalIn<boolean>(
        "main",
        `const frame = () => new Promise((done) => requestAnimationFrame(done));
         const box = () => JSON.stringify(document.querySelector(".near-card")?.getBoundingClientRect());
         await frame();
         const first = box();
         await frame();
         await frame();
         return first !== undefined && first === box();`,
      );
      return held ? boxOf(".near-card").then((box) => box ?? undefined) : undefined;
    });

  const centre = (box: Box) => ({ x: box.x + box.w / 2, y: box.y + box.h / 2 });

  async function clickAt(point: { x: number; y: number }, button = "1") {
    const at = pointAt(point.x, point.y);
    await session.app.movePointer(session.window, at);
    await session.app.click(at, button);
  }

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
    await clickAt(centre(drawKey));
    const stage = (await boxOf(".stage"))!;
    const corner = { x: stage.x + stage.w / 2 - 200, y: stage.y + stage.h / 2 - 100 };
    await dragBy(corner, 320, 200);
    await waitFor("the drawn card", () => boxOf(".near-card").then((box) => box ?? undefined));
    expect((await settledBox()).w).toBeGreaterThan(300);
    await xdotool("type", "--delay", "50", "Plan");
    await waitFor(
      "the typed name",
      async () =>
        (await session.app.evalIn<boolean>(
          "main",
          `const typed = document.activeElement;
         return (typed?.value ?? typed?.textContent ?? "").includes("Plan");`,
        )) || undefined,
    );
    await clickAt({ x: stage.x + 40, y: stage.y + stage.h - 120 });
    // Writing flies the camera to the card; the drag starts once it has come to rest.
    const drawn = await settledBox();

    await dragBy({ x: drawn.x + drawn.w / 2, y: drawn.y + drawn.h / 2 }, 120, 80);
    const moved = await settledBox();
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

  const popoverClosed = () =>
    waitFor(
      "the popover closed",
      async () =>
        (await session.app.evalIn<boolean>(
          "main",
          "return document.querySelector('.confirm:not([hidden])') === null",
        )) || undefined,
    );

  test("the card menu sets hours, Delete asks first, and the wheel zooms", async () => {
    const card = centre(await settledBox());
    await clickAt(card);
    await openHoursPopover(card);
    await xdotool("key", "--window", session.window, "ctrl+a");
    await xdotool("type", "--delay", "50", "4");
    await xdotool("key", "--window", session.window, "Return");
    await popoverClosed();
    expect(await openHoursPopover(card)).toBe("4h");
    await xdotool("key", "--window", session.window, "Escape");
    await popoverClosed();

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
    await session.app.movePointer(session.window, pointAt(card.x, card.y));
    await xdotool("click", "4");
    const after = await waitFor("the zoom to change", async () => {
      const now = await textOf(".dock-readout");
      return now !== before ? now : undefined;
    });
    expect(parseInt(after!, 10)).toBeGreaterThan(parseInt(before!, 10));
  });
});
