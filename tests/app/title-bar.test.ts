// The main window under a window manager: the system draws no title bar, the page's bar is the
// window's own (dragged with the mouse it moves the window, a double-click maximises), its
// window buttons minimise, maximise and close (the close keeping a pending edit), and its edges
// resize it. Under a manager that frames every window anyway, the bar sits inside and works.
// Each block runs its own X server with openbox, so that no other test sees the manager.
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { describe, expect, test } from "vitest";
import { desktopScreen, useWindowManager } from "./desktop";
import {
  makeProfile,
  removeProfile,
  RunningApp,
  waitFor,
  xdotool,
  type Profile,
  type WindowInfo,
} from "./harness";

const screen = desktopScreen;

const execText = promisify(execFile);

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The window manager's frame around a window: left, right, top, bottom. */
async function frameExtents(window: string): Promise<number[] | undefined> {
  const { stdout } = await execText("xprop", ["-id", window, "_NET_FRAME_EXTENTS"]);
  const numbers = /=\s*([\d, ]+)$/m.exec(stdout)?.[1];
  return numbers?.split(",").map((value) => Number(value.trim()));
}

/**
 * A private X server with openbox and the application on it, for the tests of one describe
 * block: the server, the manager and the application start before them and end after them.
 */
function useDesktop(options: { forceFrame?: boolean } = {}) {
  let profile: Profile | undefined;
  const desktop = {} as { app: RunningApp; window: string; profile: Profile };

  useWindowManager({
    async ready() {
      profile = await makeProfile();
      desktop.profile = profile;
      desktop.app = await RunningApp.start(profile);
      await desktop.app.waitForPage();
      desktop.window = await desktop.app.xWindow();
      if (options.forceFrame) {
        // As a manager that frames every window would: it disregards the request for none.
        await execText("xprop", ["-id", desktop.window, "-remove", "_MOTIF_WM_HINTS"]);
        await waitFor("the manager's frame", async () =>
          ((await frameExtents(desktop.window))?.[2] ?? 0) > 0 ? true : undefined,
        );
      }
      await waitFor("the window buttons", async () =>
        (await desktop.app.evalIn<number>(
          "main",
          "return document.querySelectorAll('.window-button').length",
        )) === 3
          ? true
          : undefined,
      );
    },
    async done() {
      await desktop.app?.stop();
      if (profile) await removeProfile(profile);
    },
  });

  const boxOf = (selector: string) =>
    desktop.app.evalIn<Box>(
      "main",
      `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    );

  /** Puts the pointer on the middle of a page element (`shift` pixels to the right of it). */
  async function pointAt(selector: string, shift = 0): Promise<{ x: number; y: number }> {
    const box = await boxOf(selector);
    const point = { x: Math.round(box.x + box.w / 2) + shift, y: Math.round(box.y + box.h / 2) };
    await desktop.app.movePointer(desktop.window, point);
    return point;
  }

  /**
   * Clicks a page element `repeat` times. What a click does shows in the window's state, which
   * the caller waits for. Two double-clicks in a row count as one run of four clicks unless
   * they are apart: `shift` moves the second one beyond the double-click distance.
   */
  async function clickOn(selector: string, repeat = 1, shift = 0): Promise<void> {
    // The page has seen the pointer there; a double-click's release may come after the window
    // has already changed under it, so the release itself is not what is waited for.
    await pointAt(selector, shift);
    await xdotool("click", "--repeat", String(repeat), "--delay", "80", "1");
  }

  /** The window's state once it holds, and once the page has been laid out at its size. */
  const settledInfo = (what: string, holds: (info: WindowInfo) => boolean) =>
    waitFor(
      what,
      async () => {
        const info = await desktop.app.windowInfo("main");
        if (!holds(info)) return undefined;
        const pageWidth = await desktop.app.evalIn<number>("main", "return window.innerWidth");
        return info.minimized || pageWidth === info.width ? info : undefined;
      },
      10_000,
    );

  /**
   * Records in the page where it last saw the pointer on the screen, and how many of the page's
   * calls to start a window move are still unanswered by the host.
   */
  const watchPage = () =>
    desktop.app.evalIn(
      "main",
      `const watch = (window.__titleBarWatch ??= { seen: "", moving: 0 });
       if (!watch.installed) {
         watch.installed = true;
         window.addEventListener("pointermove", (e) => (watch.seen = e.screenX + "," + e.screenY), true);
         const bridge = window.webkit.messageHandlers.pellory;
         const post = bridge.postMessage.bind(bridge);
         bridge.postMessage = (message) => {
           const answer = post(message);
           if (message.command === "window.start_dragging") {
             watch.moving++;
             answer.finally(() => watch.moving--);
           }
           return answer;
         };
       }
       return null;`,
    );

  const geometry = (info: WindowInfo) => `${info.x},${info.y},${info.width},${info.height}`;

  /**
   * Moves the pointer to a screen point and waits until the move has been taken: by the page
   * while it has the pointer (and once the host has answered a move it started), or by the
   * manager once it has taken the pointer for a move or a resize, which changes the window. A
   * move sent just before the manager took the pointer reaches neither, so it is sent again.
   * Answers who took it; `byManager` waits for the manager alone.
   *
   * The host hands the manager the pointer where it is when the page's call arrives, and the
   * manager moves the window by the pointer's way from there; so a step the page still sees
   * after the hand-over is not lost, and only the steps before the call count against the move.
   */
  async function stepTo(
    point: { x: number; y: number },
    byManager = false,
  ): Promise<"page" | "manager"> {
    const to = (x: number) => xdotool("mousemove", String(x), String(point.y));
    const before = geometry(await desktop.app.windowInfo("main"));
    await to(point.x);
    return waitFor(`the pointer's move to ${point.x}, ${point.y}`, async () => {
      if (geometry(await desktop.app.windowInfo("main")) !== before) return "manager";
      const page = await desktop.app.evalIn<{ seen: string; moving: number }>(
        "main",
        "return window.__titleBarWatch",
      );
      const seen = page.seen === `${point.x},${point.y}` && page.moving === 0;
      if (seen && !byManager) return "page";
      await to(point.x + 1);
      await to(point.x);
      return undefined;
    });
  }

  /** Presses the button at a screen point, moves by `by` in `steps` and lets go. */
  async function dragOnScreen(start: { x: number; y: number }, by: number[], steps: number) {
    await watchPage();
    await xdotool("mousemove", String(start.x), String(start.y));
    await xdotool("mousedown", "1");
    // The button goes up whatever happens, or the manager would keep the pointer for the tests
    // that follow.
    try {
      let point = start;
      let takenBy: "page" | "manager" = "page";
      for (let step = 1; step <= steps; step++) {
        point = {
          x: Math.round(start.x + (by[0] * step) / steps),
          y: Math.round(start.y + (by[1] * step) / steps),
        };
        takenBy = await stepTo(point);
      }
      // The manager ends a move or a resize where its last move put the window, so the last
      // move must have reached it before the button goes up.
      if (takenBy !== "manager") await stepTo(point, true);
    } finally {
      await xdotool("mouseup", "1");
    }
  }

  /** Drags the page's bar by its name; answers the window before and after. */
  async function dragBar(by: number[], steps: number) {
    const before = await desktop.app.windowInfo("main");
    const name = await boxOf(".title-bar-name");
    // Screen coordinates of the page, inside the manager's frame when there is one: the window
    // moves under the pointer while it is dragged.
    const [left, , top] = (await frameExtents(desktop.window)) ?? [0, 0, 0];
    const start = {
      x: before.x + left + name.x + name.w / 2,
      y: before.y + top + name.y + name.h / 2,
    };
    await dragOnScreen({ x: Math.round(start.x), y: Math.round(start.y) }, by, steps);
    const moved = await settledInfo("the window moved", (info) => info.x !== before.x);
    return { before, moved };
  }

  /** Pastes a note, then clicks the close button before the autosave's delay is over. */
  async function closeWithPendingNote(text: string): Promise<number | null> {
    const { app } = desktop;
    await waitFor("the canvas", async () =>
      (await app.evalIn<boolean>(
        "main",
        `return document.querySelector(".switcher-name") !== null`,
      ))
        ? true
        : undefined,
    );
    await app.evalIn(
      "main",
      `const data = new DataTransfer();
       data.setData("text/plain", ${JSON.stringify(text)});
       document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
       return null;`,
    );
    await waitFor("the pasted card's undo step", async () =>
      (await app.evalIn<boolean>(
        "main",
        `return [...document.querySelectorAll("button[aria-label]")].some((b) =>
          b.getAttribute("aria-label").startsWith("Undo adding"));`,
      ))
        ? true
        : undefined,
    );
    // The page goes with the window, so the app's end is what this click is waited on by.
    await pointAt(".window-button.is-close");
    await xdotool("click", "1");
    return (await app.exited).code;
  }

  const notePath = (title: string) =>
    path.join(
      desktop.profile.root,
      "home",
      "Documents",
      "Pellory",
      "canvases",
      "My canvas",
      "Notes",
      `${title}.md`,
    );

  return {
    desktop,
    boxOf,
    clickOn,
    settledInfo,
    dragOnScreen,
    dragBar,
    closeWithPendingNote,
    notePath,
  };
}

describe("the main window's title bar under a window manager", () => {
  const {
    desktop,
    boxOf,
    clickOn,
    settledInfo,
    dragOnScreen,
    dragBar,
    closeWithPendingNote,
    notePath,
  } = useDesktop();

  test("has no title bar of the manager's above the page's own", async () => {
    const { app, window } = desktop;
    expect(await frameExtents(window)).toEqual([0, 0, 0, 0]);
    // The page's bar starts at the window's top edge and reaches across it.
    const bar = await boxOf(".title-bar");
    const info = await app.windowInfo("main");
    expect(bar).toMatchObject({ x: 0, y: 0, w: info.width, h: 40 });
    // The buttons sit flush with the top right corner, and the tools keep clear of them.
    const buttons = await boxOf(".window-buttons");
    expect(buttons.x + buttons.w).toBe(info.width);
    expect(buttons.y).toBe(0);
    const margin = await app.evalIn<string>(
      "main",
      `return getComputedStyle(document.querySelector(".title-bar-tools")).marginRight`,
    );
    expect(margin).toBe(`${buttons.w + 8}px`);
  });

  test("moves with the page's bar dragged by the mouse", async () => {
    const [by, steps] = [[150, 90], 15];
    const { before, moved } = await dragBar(by, steps);
    // The first few pixels only tell a drag from a click; the rest moves the window.
    const lost = (2 * Math.hypot(by[0], by[1])) / steps;
    expect(moved.x - before.x).toBeGreaterThanOrEqual(by[0] - lost);
    expect(moved.x - before.x).toBeLessThanOrEqual(by[0]);
    expect(moved.y - before.y).toBeGreaterThanOrEqual(by[1] - lost);
    expect(moved.y - before.y).toBeLessThanOrEqual(by[1]);
    expect([moved.width, moved.height]).toEqual([before.width, before.height]);
  });

  test("maximises on a double-click on the bar and restores on the next", async () => {
    const { app } = desktop;
    const before = await app.windowInfo("main");
    // On the product's name: the middle of the empty space holds the place switch.
    await clickOn(".title-bar-name", 2);
    const maximized = await settledInfo("the window maximised", (info) => info.maximized);
    expect(maximized.width).toBe(screen.width);
    expect(
      await app.evalIn(
        "main",
        `return document.querySelector(".window-button.is-restore")?.ariaLabel`,
      ),
    ).toBe("Restore");
    await clickOn(".title-bar-name", 2, 10);
    // The state may change a moment before the size does.
    const restored = await settledInfo(
      "the window restored",
      (info) => !info.maximized && info.width < screen.width,
    );
    expect([restored.width, restored.height]).toEqual([before.width, before.height]);
  });

  test("each window button does its job", async () => {
    await clickOn(".window-button.is-maximize");
    await settledInfo("maximised by its button", (info) => info.maximized);
    await clickOn(".window-button.is-restore");
    await settledInfo(
      "restored by its button",
      (info) => !info.maximized && info.width < screen.width,
    );
    await clickOn(".window-button.is-minimize");
    await settledInfo("minimised by its button", (info) => info.minimized);
    await desktop.app.evalIn(
      "main",
      `await window.__PELLORY_INTERNALS__.invoke("window.unminimize"); return null`,
    );
    await settledInfo("shown again", (info) => !info.minimized);
  });

  // Each drag starts a few pixels inside the window's edge and moves inwards, so that the
  // pointer stays on the screen; the window follows by the same amount.
  test.each([
    { edge: "the right edge", from: (w: number, h: number) => [w - 2, h / 2], by: [-80, 0] },
    { edge: "the bottom edge", from: (w: number, h: number) => [w / 2, h - 2], by: [0, -50] },
    { edge: "the top left corner", from: () => [1, 1], by: [40, 30] },
  ])("resizes from $edge", async ({ from, by }) => {
    const before = await desktop.app.windowInfo("main");
    const [x, y] = from(before.width, before.height).map(Math.round);
    await dragOnScreen({ x: before.x + x, y: before.y + y }, by, 4);
    // Dragging the left or top side moves that side: the window's origin follows the pointer.
    const movesOrigin = x < before.width / 2 && y < before.height / 2;
    const expected = {
      width: before.width - Math.abs(by[0]),
      height: before.height - Math.abs(by[1]),
      x: before.x + (movesOrigin ? by[0] : 0),
      y: before.y + (movesOrigin ? by[1] : 0),
    };
    const resized = await settledInfo(
      "the window resized",
      (info) => info.width === expected.width && info.height === expected.height,
    );
    expect(resized).toMatchObject(expected);
  });

  test("closes with its close button once a pending edit is on disk", async () => {
    // Clicking at once is well inside the autosave's delay: only the close's flush saves it.
    const text = "# Closed by its button\n\nWritten just before the close button was clicked.";
    expect(await closeWithPendingNote(text)).toBe(0);
    expect(await readFile(notePath("Closed by its button"), "utf8")).toBe(text);
  });
});

describe("the main window under a manager that frames every window", () => {
  const { desktop, boxOf, dragBar, closeWithPendingNote, notePath } = useDesktop({
    forceFrame: true,
  });

  test("keeps the page's bar inside the manager's frame, and it still works", async () => {
    const [, , top] = (await frameExtents(desktop.window)) ?? [];
    expect(top).toBeGreaterThan(0);
    expect(await boxOf(".title-bar")).toMatchObject({ x: 0, y: 0 });
    const { before, moved } = await dragBar([120, 60], 12);
    expect(moved.x - before.x).toBeGreaterThan(100);
    const text = "# Closed inside a frame\n\nWritten just before the close button was clicked.";
    expect(await closeWithPendingNote(text)).toBe(0);
    expect(await readFile(notePath("Closed inside a frame"), "utf8")).toBe(text);
  });
});
