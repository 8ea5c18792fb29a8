// Every control the keyboard reaches shows the app's focus ring, in both themes: Tab (or the
// arrows of a menu) walks through the canvas, its panels and menus, the reader, Settings and
// the Progress view with its week and month pages, and each focused control's computed style
// must draw a ring of the theme's selection colour: an outline, or a ring of box shadow. The
// browser's own ring ("outline: auto") does not count: WebKitGTK does not draw it. Chromium
// shows the ring of every focus Tab moves; WebKitGTK shows the one a script moves only when told
// to, which tests/app/focus-rings.test.ts checks in the real window.
// Run `npm run build` first: the page is served from dist/.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { readFocusRing, type Focused } from "../focusRing";
import { useBuiltPage } from "./harness";
import { putFiles } from "./stored-files";

const session = useBuiltPage();

/** Friday 20 March 2026: the seeded log falls in this month and the one before. */
const now = Date.parse("2026-03-20T14:00:00.000Z");
const canvasFolder = "canvases/My canvas/.pellory";
const themes = { paper: "light", night: "dark" } as const;

function card(id: string, title: string, x: number, progress: number): string {
  return JSON.stringify({
    id,
    title,
    type: "book",
    rect: { x, y: 0, w: 2, h: 2 },
    hours: 4,
    progress,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: "2026-01-05T10:00:00.000Z",
    updatedAt: "2026-01-05T10:00:00.000Z",
  });
}

const logLine = (at: string, cardId: string, fill: number) =>
  JSON.stringify({ at, cardId, fill, doneHours: fill * 4, type: "book" });

/** The main page in the theme given, over one canvas of two books, one in Focus, with progress
 * logged. */
async function seededPage(theme: keyof typeof themes): Promise<Page> {
  const page = await session.freshPage({ viewport: { width: 1280, height: 800 } });
  await page.clock.install({ time: now });
  await page.clock.resume();
  await session.openMain(page);
  await putFiles(page, {
    "pellory.json": JSON.stringify({
      formatVersion: 2,
      createdAt: "2026-01-01T00:00:00.000Z",
      lastOpenedCanvasId: "My canvas",
      settings: { theme: { mode: themes[theme], light: "paper", dark: "night" } },
    }),
    [`${canvasFolder}/cards/c1.json`]: card("c1", "Middlemarch", 0, 1),
    [`${canvasFolder}/cards/c2.json`]: card("c2", "Dune", 3, 0.5),
    [`${canvasFolder}/now.json`]: JSON.stringify({ cardIds: ["c2"] }),
    [`${canvasFolder}/log/2026-02.jsonl`]: logLine("2026-02-24T09:00:00.000Z", "c2", 0.25) + "\n",
    [`${canvasFolder}/log/2026-03.jsonl`]:
      [
        logLine("2026-03-17T09:00:00.000Z", "c1", 1),
        logLine("2026-03-18T09:00:00.000Z", "c2", 0.5),
      ].join("\n") + "\n",
  });
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
  await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
  return page;
}

/** Reads the focused control's ring; nothing when no control Tab stops at has the focus. */
function readFocused(page: Page): Promise<Focused | null> {
  return page.evaluate(readFocusRing);
}

const tabs = (count: number, key = "Tab") => Array.from({ length: count }, () => key);

async function shown(page: Page, selector: string): Promise<void> {
  await expect.poll(() => page.locator(selector).first().isVisible()).toBe(true);
}

async function blur(page: Page): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

/** Clicks a card by its title: selects it, or opens its menu with the right button. */
async function clickCard(page: Page, title: string, button: "left" | "right" = "left") {
  const box = await page.locator(".near-card", { hasText: title }).first().boundingBox();
  if (box === null) throw new Error(`${title} is not on the stage`);
  await page.mouse.click(box.x + box.width / 2, box.y + 12, { button });
}

interface View {
  name: string;
  /** Opens the view from the canvas (or from the view before it) and places the focus. */
  open(page: Page): Promise<void>;
  /** The keys that walk through its controls: more than it has, so that each is met. */
  keys: string[];
  /** Leaves the view for the next one. */
  close(page: Page): Promise<void>;
}

const escape = (page: Page) => page.keyboard.press("Escape");

/** The views in the order they are walked through, each from where the one before left. */
const views: View[] = [
  {
    name: "the title bar and the canvas",
    open: blur,
    keys: tabs(20),
    close: blur,
  },
  {
    name: "the Focus page",
    open: async (page) => {
      await page.click(".now-key");
      await shown(page, ".now-page");
    },
    keys: tabs(6),
    close: (page) => page.click(".now-key"),
  },
  {
    name: "the Index",
    open: async (page) => {
      await page.click(".index-key");
      await shown(page, ".index-panel");
    },
    keys: tabs(10),
    close: (page) => page.click(".index-key"),
  },
  {
    name: "the canvas menu",
    open: async (page) => {
      await page.locator(".switcher-button").focus();
      await page.keyboard.press("Enter");
      await shown(page, ".switcher-menu");
    },
    keys: tabs(6),
    close: escape,
  },
  {
    name: "the search box",
    open: async (page) => {
      await page.click(".search-key");
      await shown(page, ".search-input");
    },
    keys: [],
    close: escape,
  },
  {
    name: "a card's menu",
    open: async (page) => {
      await clickCard(page, "Dune", "right");
      await shown(page, ".menu");
    },
    keys: [...tabs(4, "ArrowDown"), ...tabs(4)],
    close: escape,
  },
  {
    name: "the delete question",
    open: async (page) => {
      await clickCard(page, "Dune");
      await page.keyboard.press("Delete");
      await shown(page, ".confirm");
    },
    keys: tabs(3),
    close: escape,
  },
  {
    name: "the reader",
    open: async (page) => {
      await clickCard(page, "Dune");
      await page.keyboard.press("Enter");
      await shown(page, ".reader");
    },
    keys: tabs(25),
    close: async (page) => {
      await escape(page);
      await expect.poll(() => page.locator(".reader").isHidden()).toBe(true);
    },
  },
  ...["General", "Time estimates", "Appearance", "AI agents", "Keyboard", "About"].map(
    (category): View => ({
      name: `Settings: ${category}`,
      open: async (page) => {
        await page.keyboard.press("Control+Comma");
        await shown(page, ".settings");
        await page.locator(".settings-category", { hasText: category }).click();
      },
      keys: tabs(25),
      close: async (page) => {
        await escape(page);
        await expect.poll(() => page.locator(".settings").isHidden()).toBe(true);
      },
    }),
  ),
  {
    name: "the Progress view",
    open: async (page) => {
      await page.getByRole("button", { name: "Progress", exact: true }).click();
      await shown(page, ".progress-piece");
      await blur(page);
    },
    keys: tabs(10),
    close: blur,
  },
  {
    name: "the Progress view's canvas menu",
    open: async (page) => {
      await page.locator(".progress-picker-key").first().focus();
      await page.keyboard.press("Enter");
      await shown(page, ".progress-menu");
    },
    keys: tabs(3),
    close: escape,
  },
  {
    name: "a week's page",
    open: async (page) => {
      await page.locator(".progress-track").focus();
      await page.keyboard.press("Enter");
      await shown(page, ".progress-report");
    },
    keys: tabs(8),
    close: escape,
  },
  {
    name: "a month's page",
    open: async (page) => {
      await page.locator(".progress-caption[data-month]").last().click();
      await shown(page, ".progress-mini-week");
    },
    keys: tabs(8),
    close: escape,
  },
];

describe("the focus ring", () => {
  it.each(Object.keys(themes) as (keyof typeof themes)[])(
    "shows on every focused control in the %s theme",
    async (theme) => {
      const page = await seededPage(theme);
      const met = new Map<string, number>();
      const unringed = new Set<string>();
      for (const view of views) {
        await view.open(page);
        const seen = [await readFocused(page)];
        for (const key of view.keys) {
          await page.keyboard.press(key);
          seen.push(await readFocused(page));
        }
        for (const focused of seen) {
          if (focused === null) continue;
          met.set(view.name, (met.get(view.name) ?? 0) + 1);
          if (!focused.ringed) unringed.add(`${view.name}: ${focused.control}`);
        }
        await view.close(page);
      }
      expect([...unringed]).toEqual([]);
      // Every view was reached and had controls to walk through.
      expect(views.filter((view) => !met.has(view.name)).map((view) => view.name)).toEqual([]);
    },
  );
});
