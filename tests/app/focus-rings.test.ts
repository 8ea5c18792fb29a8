// The focus ring in the real window, where WebKitGTK decides when a focus shows it: a week's and a
// month's page of the Progress view, opened with a click as most people open them, show the ring
// on every control Tab reaches (the neighbouring week, "Back to the weeks", "Exclude from totals",
// a month's weeks), in Paper and in Night. The browser tests walk every view in Chromium, which
// shows the ring of a focus moved by Tab wherever the view was opened from.
import { describe, expect, test } from "vitest";
import { readFocusRing, type Focused } from "../focusRing";
import {
  defaultDataFolder,
  focusWindow,
  useRunningApp,
  waitFor,
  writeDataFile,
  xdotool,
  type AppSession,
} from "./harness";

const created = "2026-01-05T10:00:00.000Z";
const canvas = "Plans";
const dayMs = 24 * 60 * 60 * 1000;
/** More Tab presses than a page has controls, so that the focus goes round it. */
const tabPresses = 8;

const logFile = (at: Date) =>
  `canvases/${canvas}/.pellory/log/${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}.jsonl`;

/**
 * A canvas of one task with progress logged this week and the week before, so that a week's
 * page has a neighbour to turn to; the theme is Paper or Night.
 */
async function seed(dataFolder: string, mode: "light" | "dark"): Promise<void> {
  await writeDataFile(dataFolder, "pellory.json", {
    formatVersion: 2,
    createdAt: created,
    lastOpenedCanvasId: canvas,
    settings: { theme: { mode, light: "paper", dark: "night" } },
  });
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/canvas.json`, {
    id: canvas,
    title: canvas,
    createdAt: created,
  });
  await writeDataFile(dataFolder, `canvases/${canvas}/.pellory/cards/p1.json`, {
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
  const before = new Date(now.getTime() - 7 * dayMs);
  const lines = new Map<string, string>();
  for (const [at, fill] of [
    [before, 0.25],
    [now, 0.5],
  ] as const) {
    const line = { at: at.toISOString(), cardId: "p1", fill, doneHours: fill * 6, title: "Plan" };
    const file = logFile(at);
    lines.set(file, (lines.get(file) ?? "") + JSON.stringify(line) + "\n");
  }
  for (const [file, text] of lines) await writeDataFile(dataFolder, file, text);
}

function pageOf(session: AppSession) {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const until = (what: string, js: string) =>
    waitFor(what, async () => ((await inPage<boolean>(js)) ? true : undefined));

  /** Presses a key and waits until the page has heard it come up: its work is done by then. */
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

  /** Clicks the last element under the selector, as a person opens a page with the pointer. */
  async function clickLast(selector: string): Promise<void> {
    const at = await inPage<{ x: number; y: number }>(
      `const r = [...document.querySelectorAll(${JSON.stringify(selector)})].at(-1)
         .getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    await session.app.movePointer(session.window, at);
    await session.app.click(at);
  }

  /** The controls Tab meets on the open page, each with whether it showed the ring. */
  async function walk(): Promise<Focused[]> {
    const met: Focused[] = [];
    for (let presses = 0; presses < tabPresses; presses++) {
      await press("Tab");
      const focused = await inPage<Focused | null>(`return (${readFocusRing.toString()})();`);
      if (focused !== null) met.push(focused);
    }
    return met;
  }

  return { inPage, until, press, clickLast, walk };
}

describe.each([
  ["Paper", "light"],
  ["Night", "dark"],
] as const)("a week's and a month's page in %s", (theme, mode) => {
  const session = useRunningApp({
    prepare: (profile) => seed(defaultDataFolder(profile), mode),
    xWindow: true,
  });
  const { until, press, clickLast, walk } = pageOf(session);

  test("show the ring on every control Tab reaches, opened with a click", async () => {
    await until(
      `the ${theme} theme`,
      `return document.documentElement.dataset.theme === "${theme.toLowerCase()}"`,
    );
    await focusWindow(session.window);
    await clickLast(".title-bar .switch-choice");
    await until("the week's pile", `return document.querySelector(".progress-piece") !== null`);

    await clickLast(".progress-days[data-week]");
    await until("the week's page", `return !document.querySelector(".progress-report").hidden`);
    const week = await walk();
    await press("Escape");
    await until(
      "the week's page closed",
      `return document.querySelector(".progress-report").hidden`,
    );

    await clickLast(".progress-caption[data-month]");
    await until(
      "the month's page",
      `return document.querySelector(".progress-mini-week") !== null`,
    );
    const month = await walk();
    await press("Escape");

    const names = (met: Focused[]) => new Set(met.map((focused) => focused.control));
    expect([...names(week)].join("\n")).toMatch(/Back to the weeks/);
    expect([...names(week)].join("\n")).toMatch(/Exclude from totals/);
    expect([...names(week)].join("\n")).toMatch(/progress-back/);
    expect([...names(month)].join("\n")).toMatch(/progress-mini-week/);
    const unringed = [...week, ...month].filter((focused) => !focused.ringed);
    expect([...names(unringed)]).toEqual([]);
  });
});
