// The main window under a window manager: the system draws no title bar, the page's bar is the
// window's own (dragged with the mouse it moves the window, a double-click maximises), and its
// window buttons minimise, maximise and close, the close keeping a pending edit.
// The test runs its own X server with openbox, so that no other test sees the manager.
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import {
  makeProfile,
  removeProfile,
  RunningApp,
  sleep,
  waitFor,
  xdotool,
  type Profile,
  type WindowInfo,
} from "./harness";

const screen = { width: 1600, height: 1000 };
/** X input reaches the page through the event loop and the manager; this leaves it time. */
const settleMs = 300;
const stepMs = 40;

const execText = promisify(execFile);

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Starts a private X server and answers its display name once it accepts clients. */
async function startXServer(): Promise<{ display: string; server: ChildProcess }> {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${screen.width}x${screen.height}x24`, "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await new Promise<string>((resolve, reject) => {
    let text = "";
    server.stdio[3]!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { display: `:${number}`, server };
}

/** The window manager's frame around a window: left, right, top, bottom. */
async function frameExtents(window: string): Promise<number[] | undefined> {
  const { stdout } = await execText("xprop", ["-id", window, "_NET_FRAME_EXTENTS"]);
  const numbers = /=\s*([\d, ]+)$/m.exec(stdout)?.[1];
  return numbers?.split(",").map((value) => Number(value.trim()));
}

function stopProcess(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill("SIGTERM");
  });
}

describe("the main window's title bar under a window manager", () => {
  const display = process.env.DISPLAY;
  let xServer: ChildProcess | undefined;
  let manager: ChildProcess | undefined;
  let profile: Profile;
  let app: RunningApp;
  let window: string;

  beforeAll(async () => {
    const started = await startXServer();
    xServer = started.server;
    process.env.DISPLAY = started.display;
    manager = spawn("openbox", ["--sm-disable"], { stdio: "ignore", env: process.env });
    // The manager announces itself on the root window once it manages the screen.
    await waitFor("the window manager", async () => {
      const { stdout } = await execText("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]);
      return stdout.includes("window id") ? true : undefined;
    });
    profile = await makeProfile();
    app = await RunningApp.start(profile);
    await app.waitForPage();
    window = await app.xWindow();
    await waitFor("the window buttons", async () =>
      (await app.evalIn<number>(
        "main",
        "return document.querySelectorAll('.window-button').length",
      )) === 3
        ? true
        : undefined,
    );
  });

  afterAll(async () => {
    await app?.stop();
    if (profile) await removeProfile(profile);
    await stopProcess(manager);
    await stopProcess(xServer);
    process.env.DISPLAY = display;
  });

  const boxOf = (selector: string) =>
    app.evalIn<Box>(
      "main",
      `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };`,
    );

  /** Puts the pointer on the middle of a page element. */
  async function pointAt(selector: string): Promise<{ x: number; y: number }> {
    const box = await boxOf(selector);
    const point = { x: Math.round(box.x + box.w / 2), y: Math.round(box.y + box.h / 2) };
    await xdotool("mousemove", "--window", window, String(point.x), String(point.y));
    await sleep(settleMs);
    return point;
  }

  async function clickOn(selector: string, repeat = 1): Promise<void> {
    await pointAt(selector);
    await xdotool("click", "--repeat", String(repeat), "--delay", "80", "1");
    await sleep(settleMs);
  }

  /** The window's state once it holds, and once the page has been laid out at its size. */
  const settledInfo = (what: string, holds: (info: WindowInfo) => boolean) =>
    waitFor(
      what,
      async () => {
        const info = await app.windowInfo("main");
        if (!holds(info)) return undefined;
        const pageWidth = await app.evalIn<number>("main", "return window.innerWidth");
        return info.minimized || pageWidth === info.width ? info : undefined;
      },
      10_000,
    );

  test("has no title bar of the manager's above the page's own", async () => {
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
    const before = await app.windowInfo("main");
    const name = await pointAt(".title-bar-name");
    // Screen coordinates: the window moves under the pointer while it is dragged.
    const start = { x: before.x + name.x, y: before.y + name.y };
    await xdotool("mousedown", "1");
    await sleep(stepMs);
    const [dx, dy, steps] = [150, 90, 15];
    for (let step = 1; step <= steps; step++) {
      const x = Math.round(start.x + (dx * step) / steps);
      const y = Math.round(start.y + (dy * step) / steps);
      await xdotool("mousemove", String(x), String(y));
      await sleep(stepMs);
    }
    await sleep(settleMs);
    await xdotool("mouseup", "1");
    const moved = await settledInfo("the window moved", (info) => info.x !== before.x);
    // The first few pixels only tell a drag from a click; the rest moves the window.
    const lost = (2 * Math.hypot(dx, dy)) / steps;
    expect(moved.x - before.x).toBeGreaterThanOrEqual(dx - lost);
    expect(moved.x - before.x).toBeLessThanOrEqual(dx);
    expect(moved.y - before.y).toBeGreaterThanOrEqual(dy - lost);
    expect(moved.y - before.y).toBeLessThanOrEqual(dy);
    expect([moved.width, moved.height]).toEqual([before.width, before.height]);
  });

  test("maximises on a double-click on the bar and restores on the next", async () => {
    const before = await app.windowInfo("main");
    await clickOn(".title-bar-space", 2);
    const maximized = await settledInfo("the window maximised", (info) => info.maximized);
    expect(maximized.width).toBe(screen.width);
    expect(
      await app.evalIn(
        "main",
        `return document.querySelector(".window-button.is-restore")?.ariaLabel`,
      ),
    ).toBe("Restore");
    await clickOn(".title-bar-space", 2);
    const restored = await settledInfo("the window restored", (info) => !info.maximized);
    expect([restored.width, restored.height]).toEqual([before.width, before.height]);
  });

  test("each window button does its job", async () => {
    await clickOn(".window-button.is-maximize");
    await settledInfo("maximised by its button", (info) => info.maximized);
    await clickOn(".window-button.is-restore");
    await settledInfo("restored by its button", (info) => !info.maximized);
    await clickOn(".window-button.is-minimize");
    await settledInfo("minimised by its button", (info) => info.minimized);
    await app.evalIn(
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
    const before = await app.windowInfo("main");
    const [x, y] = from(before.width, before.height).map(Math.round);
    const start = { x: before.x + x, y: before.y + y };
    await xdotool("mousemove", String(start.x), String(start.y));
    await sleep(settleMs);
    await xdotool("mousedown", "1");
    for (let step = 1; step <= 4; step++) {
      const to = [start.x + (by[0] * step) / 4, start.y + (by[1] * step) / 4].map(Math.round);
      await xdotool("mousemove", String(to[0]), String(to[1]));
      await sleep(stepMs);
    }
    await sleep(settleMs);
    await xdotool("mouseup", "1");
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
    await waitFor("the canvas", async () =>
      (await app.evalIn<boolean>(
        "main",
        `return document.querySelector(".switcher-name") !== null`,
      ))
        ? true
        : undefined,
    );
    const text = "# Closed by its button\n\nWritten just before the close button was clicked.";
    await app.evalIn(
      "main",
      `const data = new DataTransfer();
       data.setData("text/plain", ${JSON.stringify(text)});
       document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
       return null;`,
    );
    // Clicking at once is well inside the autosave's delay: only the close's flush saves it.
    await waitFor("the pasted card's undo step", async () =>
      (await app.evalIn<boolean>(
        "main",
        `return [...document.querySelectorAll("button[aria-label]")].some((b) =>
          b.getAttribute("aria-label").startsWith("Undo adding"));`,
      ))
        ? true
        : undefined,
    );
    await clickOn(".window-button.is-close");
    expect((await app.exited).code).toBe(0);
    const note = path.join(
      profile.root,
      "home",
      "Documents",
      "Pellory",
      "canvases",
      "My canvas",
      "Notes",
      "Closed by its button.md",
    );
    expect(await readFile(note, "utf8")).toBe(text);
  });
});
