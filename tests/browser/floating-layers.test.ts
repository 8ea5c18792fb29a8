// What floats over the canvas and over text: menus and drop-down lists stand on an opaque
// ground in both themes, the hover label keeps clear of the hovered card's arrow dots, and a
// popped-out card's menu shows every item inside its window, however flat the window is.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useChromium } from "./harness";

const served = useChromium();

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlap = (a: Box, b: Box) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a: Box, b: Box) =>
  a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;

/** An empty page of the served sources' origin, at the window size given. */
async function blankPage(width: number, height: number): Promise<Page> {
  const page = await served.browser.newPage({ viewport: { width, height } });
  await page.route(served.site.url + "/", (route) =>
    route.fulfill({ contentType: "text/html", body: '<!doctype html><div id="app"></div>' }),
  );
  await page.goto(served.site.url + "/");
  return page;
}

describe("menus and drop-down lists", () => {
  // The card menu, a popped-out card's menu, the reader's speed and "More" menus, the title
  // search's list (book search and Look up) and the small confirmations.
  const layers = [
    "menu",
    "menu popup-menu",
    "menu reader-hours-menu",
    "menu reader-contents reader-menu",
    "new-card-search",
    "confirm",
  ];

  it.each(["light", "dark"])("stand on an opaque ground in the %s theme", async (mode) => {
    const page = await blankPage(800, 600);
    const grounds = (await page.evaluate(`(async () => {
      await import("/src/styles/index.css");
      const { setThemeChoice } = await import("/src/theme/index.ts");
      await setThemeChoice({ mode: ${JSON.stringify(mode)}, light: "paper", dark: "night" });
      const stage = document.createElement("div");
      stage.className = "stage";
      document.getElementById("app").append(stage);
      return ${JSON.stringify(layers)}.map((name) => {
        const layer = document.createElement("div");
        layer.className = name;
        stage.append(layer);
        return [name, getComputedStyle(layer).backgroundColor];
      });
    })()`)) as [string, string][];
    for (const [name, colour] of grounds) {
      // rgb() is opaque; rgba() and color() carry their alpha last.
      const alpha = /^rgb\(/.test(colour) ? 1 : Number(/([\d.]+)\)$/.exec(colour)?.[1]);
      expect(alpha, `${name}: ${colour}`).toBe(1);
    }
    await page.close();
  });
});

describe("the hover label", () => {
  /**
   * The main page's views with one 1 × 1 card at (0, 0), drawn 45 px square: too small to show
   * its title, big enough for arrow dots, standing `from` (in canvas units) away from the
   * stage's middle; the pointer then rests on it.
   */
  async function hoveredCard(from: { x: number; y: number }) {
    const page = await blankPage(1000, 740);
    const at = "2026-01-01T00:00:00.000Z";
    const failed = {
      id: "a",
      title: "A page that would not load",
      type: "article",
      rect: { x: 0, y: 0, w: 1, h: 1 },
      hours: 1,
      progress: 0,
      source: {
        kind: "link",
        url: "https://example.com/gone",
        type: "article",
        domain: "example.com",
      },
      estimate: { kind: "failed", reason: "The page answered 404 Not Found" },
      createdAt: at,
      updatedAt: at,
    };
    await page.evaluate(`(async () => {
      await import("/src/styles/index.css");
      const { buildViews } = await import("/src/app/mainPage.ts");
      const { createScene } = await import("/src/model/scene.ts");
      const { worldRectToScreen } = await import("/src/canvas/camera.ts");
      const views = buildViews(document.getElementById("app"), "");
      views.controller.loadScene(createScene([${JSON.stringify(failed)}], []), {
        x: ${0.5 - from.x}, y: ${0.5 - from.y}, zoom: 45,
      });
      Object.assign(window, { controller: views.controller, worldRectToScreen });
    })()`);
    await page.waitForFunction(() => (window as any).controller.viewport.widthPx === 1000);
    const card = await page.evaluate(() => {
      const w = window as any;
      const c = w.controller;
      const r = w.worldRectToScreen(c.camera, c.viewport, c.scene.cards.get("a").rect);
      const stage = c.view.canvasElement.getBoundingClientRect();
      return {
        left: stage.left + r.x,
        top: stage.top + r.y,
        right: stage.left + r.x + r.w,
        bottom: stage.top + r.y + r.h,
        showsTitle: c.view.showsTitle("a") as boolean,
      };
    });
    expect(card.showsTitle).toBe(false);
    await page.mouse.move((card.left + card.right) / 2, (card.top + card.bottom) / 2, { steps: 4 });
    return { page, card };
  }

  /** The visible ring of the arrow dot on a side of the card: the dot's middle ± half a ring. */
  function ring(page: Page, side: string): Promise<Box | null> {
    return page.evaluate((side) => {
      const dot = document.querySelector<HTMLElement>(`.ink-dot[data-side="${side}"]`);
      if (dot === null || dot.hidden) return null;
      const r = dot.getBoundingClientRect();
      const half = parseFloat(getComputedStyle(dot, "::after").width) / 2;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      return { left: x - half, top: y - half, right: x + half, bottom: y + half };
    }, side);
  }

  function label(page: Page): Promise<Box | null> {
    return page.evaluate(() => {
      const label = document.querySelector<HTMLElement>(".card-label");
      if (label === null || label.hidden) return null;
      const r = label.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
  }

  it.each([
    ["under a card with room below it", { x: 0, y: 0 }, "bottom"],
    // Left of the dock, whose keys stand over the stage's bottom.
    ["above a card at the stage's bottom", { x: -9, y: 6.2 }, "top"],
  ])("stands %s, clear of its arrow dot", async (_, from, side) => {
    const { page, card } = await hoveredCard(from as { x: number; y: number });
    await expect.poll(() => label(page)).not.toBeNull();
    await expect.poll(() => ring(page, side as string)).not.toBeNull();
    const shown = (await label(page))!;
    const dot = (await ring(page, side as string))!;
    if (side === "bottom") expect(shown.top).toBeGreaterThan(card.bottom);
    else expect(shown.bottom).toBeLessThan(card.top);
    expect(overlap(shown, dot)).toBe(false);
    await page.close();
  });
});

describe("a popped-out card's menu", () => {
  const labels = [
    "Mark as done",
    "Add to Focus",
    "Read in Pellory",
    "Edit",
    "Notes and attachments",
    "Show on the canvas",
    "Keep on top",
    "Put back",
  ];

  // The windows of a 4 × 1, a 1 × 4 and a 1 × 1 card; the More key's bottom edge stands 50 px
  // down, its top 22 px.
  it.each([
    [472, 154],
    [142, 484],
    [332, 344],
  ])("shows every item inside a %i × %i window, none scrolled away", async (width, height) => {
    const page = await blankPage(width, height);
    const seen = (await page.evaluate(`(async () => {
      await import("/src/styles/index.css");
      const { startTheme } = await import("/src/theme/index.ts");
      const { PopupMenu } = await import("/src/app/popOut/popupMenu.ts");
      await startTheme().catch(() => undefined);
      document.documentElement.classList.add("pop-out");
      const stage = document.createElement("div");
      stage.className = "stage is-pop-out";
      stage.style.cssText = "position: fixed; inset: 0;";
      document.getElementById("app").append(stage);
      const menu = new PopupMenu(stage);
      const items = ${JSON.stringify(labels)}.map((label) => ({ label, icon: "check", run() {} }));
      menu.open({ x: 22, y: 54 }, items, 18);
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      };
      return {
        scrolled: menu.element.scrollHeight - menu.element.clientHeight,
        items: [...menu.element.querySelectorAll(".menu-item")].map((item) => {
          const b = box(item);
          // What a click at the item's middle reaches: the item itself, nothing over it.
          const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
          return { box: b, reached: hit !== null && item.contains(hit) };
        }),
      };
    })()`)) as { scrolled: number; items: { box: Box; reached: boolean }[] };
    const window = { left: 0, top: 0, right: width, bottom: height };
    expect(seen.scrolled).toBeLessThanOrEqual(0);
    expect(seen.items).toHaveLength(labels.length);
    for (const [i, item] of seen.items.entries()) {
      expect(inside(item.box, window), labels[i]).toBe(true);
      expect(item.reached, labels[i]).toBe(true);
    }
    await page.close();
  });
});
