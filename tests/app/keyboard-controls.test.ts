// The main window's controls from the keyboard alone, with real X key presses: Tab reaches the
// Focus key, the canvas menu's key and "New card", and Enter or Space presses each of them
// (the canvas's own Enter opens the selected card only while no control has the focus), and
// Tab goes round the Settings sheet without ever leaving it.
import { readdir } from "node:fs/promises";
import path from "node:path";
import { describe, expect, test } from "vitest";
import {
  defaultDataFolder,
  focusWindow,
  openTheOnlyCard,
  useRunningApp,
  waitFor,
  writeDataFile,
  writeOpenCanvas,
  xdotool,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Plans";

/** More Tab presses than the main window has controls: a control not met by then is not there. */
const tabLimit = 40;
/** Tab presses in the Settings sheet: more than it has controls, so that the focus goes round. */
const settingsTabs = 24;

/** A data folder whose open canvas holds one task card. */
async function seedDataFolder(dataFolder: string): Promise<void> {
  await writeOpenCanvas(dataFolder, canvas, created);
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/cards/p1.json`, {
    id: "p1",
    title: "Plan",
    type: "task",
    rect: { x: 0, y: 0, w: 3, h: 2 },
    hours: 6,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: created,
    updatedAt: created,
  });
}

describe("the main window's controls from the keyboard", () => {
  const session = useRunningApp({
    prepare: (profile) => seedDataFolder(defaultDataFolder(profile)),
    xWindow: true,
  });

  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const focusedMatches = (selector: string) =>
    inPage<boolean>(`return document.activeElement?.matches(${JSON.stringify(selector)}) ?? false`);
  const isShown = (selector: string) =>
    inPage<boolean>(
      `const element = document.querySelector(${JSON.stringify(selector)});
       return element !== null && !element.hidden && element.getClientRects().length > 0;`,
    );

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

  /** Presses Tab until the control matching the selector has the focus. */
  async function tabTo(selector: string): Promise<void> {
    await focusWindow(session.window);
    for (let presses = 0; presses < tabLimit; presses++) {
      if (await focusedMatches(selector)) return;
      await press("Tab");
    }
    throw new Error(`Tab never reached ${selector}`);
  }

  const until = (what: string, probe: () => Promise<boolean>) =>
    waitFor(what, async () => ((await probe()) ? true : undefined));

  test("Enter and Space press the Focus key and the canvas menu's key, not the canvas", async () => {
    // The card is selected: an Enter reaching the canvas would open it in the reader.
    await openTheOnlyCard(session);
    await until("the reader", () => isShown(".reader"));
    await press("Escape");
    await until("the reader closed", async () => !(await isShown(".reader")));

    await tabTo(".now-key");
    await press("Return");
    await until("the Focus page", () => isShown(".now-page"));
    await press("space");
    await until("the Focus page hidden", async () => !(await isShown(".now-page")));
    expect(await isShown(".reader")).toBe(false);

    await tabTo(".switcher-button");
    await press("space");
    await until("the canvas menu", () => isShown(".switcher-menu"));
    await press("Escape");
    await until("the canvas menu closed", async () => !(await isShown(".switcher-menu")));
    await press("Return");
    await until("the canvas menu again", () => isShown(".switcher-menu"));
    await press("Escape");
    expect(await isShown(".reader")).toBe(false);
  });

  test("Enter on New card starts a card to write", async () => {
    await tabTo(".dock .key.is-primary");
    await press("Return");
    await until("the new card's writer", () => focusedMatches(".cm-content"));
    await xdotool("type", "--delay", "50", "Read");
    await press("Escape");
    const cards = path.join(session.dataFolder, "canvases", canvas, ".pellory", "cards");
    await until("the new card's file", async () => (await readdir(cards)).length === 2);
  });

  test("Tab goes round the Settings sheet and never leaves it; Escape gives the focus back", async () => {
    const settingsTool = '.title-bar-tool[aria-label^="Settings"]';
    await tabTo(settingsTool);
    await press("Return");
    await until("the Settings sheet", () => isShown(".settings"));
    const focusedInSheet = () =>
      inPage<string | null>(
        `const focused = document.activeElement;
         if (!document.querySelector(".settings").contains(focused)) return null;
         return focused.getAttribute("aria-label") ?? focused.textContent.trim();`,
      );
    const met: (string | null)[] = [];
    for (let presses = 0; presses < settingsTabs; presses++) {
      await press("Tab");
      met.push(await focusedInSheet());
    }
    expect(met).not.toContain(null);
    // It went round: the first control was met again.
    expect(met.lastIndexOf(met[0])).toBeGreaterThan(0);
    for (let presses = 0; presses < settingsTabs; presses++) {
      await press("shift+Tab");
      expect(await focusedInSheet(), `after ${presses + 1} presses of Shift+Tab`).not.toBeNull();
    }
    await press("Escape");
    await until("the Settings sheet closed", async () => !(await isShown(".settings")));
    expect(await focusedMatches(settingsTool)).toBe(true);
  });
});
