// The Progress view keeps the keyboard to itself, with real X key presses: Tab and Shift+Tab go
// round the title bar and the view's own controls and never reach the canvas hidden under it,
// and the canvas's keys (N, T, A, Enter on a control) make nothing there; back on the canvas,
// its controls and keys work again.
import { readdir } from "node:fs/promises";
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
const canvas = "Plans";

/** More Tab presses than the window has controls, so that the focus goes round at least once. */
const tabPresses = 40;

/** A data folder whose open canvas holds one task card, with progress logged on it today. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created);
  const folder = `canvases/${canvas}/.pellory`;
  await writeDataFile(dataFolder, `${folder}/cards/p1.json`, {
    id: "p1",
    title: "Plan",
    type: "task",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0.5,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
  const now = new Date();
  const month = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
  const line = { at: now.toISOString(), cardId: "p1", fill: 0.5, doneHours: 3, title: "Plan" };
  await writeDataFile(dataFolder, `${folder}/log/${month}.jsonl`, JSON.stringify(line) + "\n");
}

describe("the Progress view keeps the keyboard to itself", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const isShown = (selector: string) =>
    inPage<boolean>(
      `const element = document.querySelector(${JSON.stringify(selector)});
       return element !== null && !element.hidden && element.getClientRects().length > 0;`,
    );
  const until = (what: string, probe: () => Promise<boolean>) =>
    waitFor(what, async () => ((await probe()) ? true : undefined));

  /** Where the focus is: the title bar, the Progress view, the canvas (with the control's name). */
  const focusPlace = () =>
    inPage<string>(
      `const focused = document.activeElement;
       if (focused === null || focused === document.body) return "nowhere";
       if (document.querySelector(".title-bar").contains(focused)) return "title bar";
       if (document.querySelector(".progress").contains(focused)) return "progress";
       const name = focused.getAttribute("aria-label") ?? focused.textContent.trim();
       return "canvas: " + name.slice(0, 40);`,
    );
  const cardFiles = () =>
    readdir(path.join(session.dataFolder, "canvases", canvas, ".pellory", "cards"));
  const cardsOnCanvas = () =>
    inPage<number>("return document.querySelectorAll('.near-card').length");

  /**
   * Presses one key on the focused window and waits until the page has heard it come up: the
   * key's own work (a button's press, the focus moving on) is done by then.
   */
  async function press(key: string): Promise<void> {
    const heard = await inPage<number>(
      `if (window.__keysUp === undefined) {
         window.__keysUp = 0;
         window.addEventListener("keyup", () => window.__keysUp++, true);
       }
       return window.__keysUp;`,
    );
    await xdotool("key", key);
    await waitFor(`the page to hear ${key}`, async () =>
      (await inPage<number>("return window.__keysUp")) > heard ? true : undefined,
    );
  }

  /** Presses the key (Tab, or Shift+Tab) until `arrived` says the focus is where it was sent. */
  async function moveTo(key: string, arrived: () => Promise<boolean>): Promise<void> {
    for (let presses = 0; presses < tabPresses; presses++) {
      if (await arrived()) return;
      await press(key);
    }
    throw new Error(`${key} never reached the control`);
  }

  const focusedIs = (selector: string) =>
    inPage<boolean>(`return document.activeElement?.matches(${JSON.stringify(selector)}) ?? false`);

  async function switchTo(place: "Canvas" | "Progress"): Promise<void> {
    const label = JSON.stringify(place);
    await moveTo("Tab", () =>
      inPage<boolean>(
        `const focused = document.activeElement;
         return focused?.matches(".title-bar .switch-choice") === true &&
           focused.textContent.trim() === ${label};`,
      ),
    );
    await press("Return");
  }

  test("Tab and Shift+Tab never reach the canvas, and its keys make no card", async () => {
    expect(await cardsOnCanvas()).toBe(1);
    await focusWindow(session.window);
    await switchTo("Progress");
    await until("the Progress view", () => isShown(".progress"));
    await until("the week's pile", () => isShown(".progress-piece"));

    const met = new Set<string>();
    for (const key of ["Tab", "shift+Tab"]) {
      for (let presses = 0; presses < tabPresses; presses++) {
        await press(key);
        met.add(await focusPlace());
      }
    }
    expect([...met].filter((place) => place.startsWith("canvas"))).toEqual([]);
    // The view's own controls and the title bar's are all still there to be reached.
    expect(met).toContain("progress");
    expect(met).toContain("title bar");

    // The canvas's keys, from the view's shelf and from nowhere: N starts no card, T and A take
    // no tool, and what is typed next goes into no card.
    await moveTo("Tab", () => focusedIs(".progress-track"));
    for (const key of ["n", "t", "a", "Return", "Escape", "n", "x", "y"]) await press(key);
    await inPage("document.activeElement?.blur(); return null;");
    for (const key of ["n", "Return", "x", "y", "Escape"]) await press(key);
    expect(await isShown(".new-card-row")).toBe(false);
    expect(await focusPlace()).not.toMatch(/^canvas/);

    // Back on the canvas, it has its one card and its controls and keys again.
    await switchTo("Canvas");
    await until("the canvas", async () => !(await isShown(".progress")));
    expect(await inPage<number>("return document.querySelectorAll('[inert]').length")).toBe(0);
    expect(await cardsOnCanvas()).toBe(1);
    expect(await cardFiles()).toEqual(["p1.json"]);
    expect(
      await inPage<number>(
        "return document.querySelectorAll('.is-label-tool, .is-arrow-tool').length",
      ),
    ).toBe(0);
    await moveTo("Tab", () => focusedIs(".dock .key.is-primary"));
    await press("Return");
    await until("a new card's writer", () => focusedIs(".cm-content"));
    await press("Escape");
  });
});
