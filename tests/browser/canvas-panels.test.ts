// The main page's views over a known canvas (no data folder): the canvas search, the Index
// panel and the ink tool, driven by keys and the mouse as a user would.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useChromium } from "./harness";

const served = useChromium();

interface CardSpec {
  id: string;
  title: string;
  x: number;
  y: number;
  fields?: Record<string, unknown>;
}

interface GroupSpec {
  id: string;
  title: string;
  cardIds: string[];
}

/**
 * The main page's views on a 1000 × 740 window with the cards given, at zoom 40 around
 * (0, 0). Every card is a 2 × 1.5 manual task unless its fields say otherwise.
 */
async function mainViews(cards: CardSpec[], groups: GroupSpec[] = []): Promise<Page> {
  const page = await served.browser.newPage({ viewport: { width: 1000, height: 740 } });
  // An empty page of the served sources' origin, so that the app does not start by itself.
  await page.route(served.site.url + "/", (route) =>
    route.fulfill({ contentType: "text/html", body: '<!doctype html><div id="app"></div>' }),
  );
  await page.goto(served.site.url + "/");
  const made = cards.map((c) => ({
    id: c.id,
    title: c.title,
    type: "task",
    rect: { x: c.x, y: c.y, w: 2, h: 1.5 },
    hours: 3,
    progress: 0,
    source: { kind: "manual" },
    estimate: { kind: "manual" },
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...c.fields,
  }));
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { buildViews } = await import("/src/app/mainPage.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { UndoHistory } = await import("/src/canvas/history.ts");
    const views = buildViews(document.getElementById("app"), "");
    const scene = createScene(${JSON.stringify(made)}, ${JSON.stringify(groups)});
    views.controller.loadScene(scene, { x: 0, y: 0, zoom: 40 });
    views.controller.steps.setHistory(new UndoHistory());
    Object.assign(window, { views, controller: views.controller });
  })()`);
  await page.waitForFunction(() => (window as any).controller.viewport.widthPx === 1000);
  return page;
}

/** The page point of a world point. */
function at(page: Page, x: number, y: number): Promise<[number, number]> {
  return page.evaluate(
    ([x, y]) => {
      const c = (window as any).controller;
      const box = c.view.canvasElement.getBoundingClientRect();
      const s = c.camera;
      return [
        box.left + c.viewport.widthPx / 2 + (x - s.x) * s.zoom,
        box.top + c.viewport.heightPx / 2 + (y - s.y) * s.zoom,
      ] as [number, number];
    },
    [x, y] as const,
  );
}

async function drag(page: Page, from: [number, number], to: [number, number]) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 6 });
  await page.mouse.up();
}

const selection = (page: Page) =>
  page.evaluate(() => [...(window as any).controller.selectedIds] as string[]);
const ink = (page: Page) => page.evaluate(() => (window as any).controller.ink);
const steps = (page: Page) =>
  page.evaluate(() => (window as any).controller.history.past.length as number);
const undoLabel = (page: Page) =>
  page.evaluate(() => (window as any).controller.steps.undoLabel as string | undefined);

describe("canvas search", () => {
  const dune = [
    {
      id: "press",
      title: "Desert Power",
      x: -8,
      y: -6,
      fields: { type: "book", source: { kind: "book", author: "Dune Press" } },
    },
    { id: "inner", title: "Kadunes", x: -4, y: -6 },
    { id: "word", title: "The Dune Book", x: 0, y: -6 },
    { id: "start", title: "Dune Messiah", x: 4, y: 2 },
    { id: "other", title: "Foundation", x: 8, y: 2 },
    { id: "n1", title: "Notes", x: -8, y: 2 },
    { id: "n2", title: "Notes", x: -4, y: 2 },
  ];

  it("ranks matches, walks them with the arrows, and flies to the chosen card", async () => {
    const page = await mainViews(dune, [
      { id: "g1", title: "Reading", cardIds: ["n1"] },
      { id: "g2", title: "Films", cardIds: ["n2"] },
    ]);
    await page.keyboard.press("/");
    const input = page.getByRole("combobox", { name: "Search this canvas" });
    await expect(input.evaluate((e) => e === document.activeElement)).resolves.toBe(true);
    await expect(page.locator(".search-foot").isHidden()).resolves.toBe(true);
    await expect(page.locator(".search-message").isHidden()).resolves.toBe(true);

    await page.keyboard.type(" dune ");
    const titles = () => page.locator(".search-title").allTextContents();
    await expect.poll(titles).toEqual(["Dune Messiah", "The Dune Book", "Kadunes", "Desert Power"]);
    await expect(page.locator(".search-count").textContent()).resolves.toBe("4 matches");
    await expect(
      page.locator(".search-row").last().locator(".search-detail").textContent(),
    ).resolves.toBe("Book · Dune Press");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect(input.getAttribute("aria-activedescendant")).resolves.toBe("search-option-2");
    await page.keyboard.press("Enter");
    await expect.poll(() => selection(page)).toEqual(["inner"]);
    await expect(page.locator(".search").getAttribute("class")).resolves.not.toContain("is-open");
    await expect
      .poll(() => page.evaluate(() => (window as any).controller.camera.y))
      .toBeLessThan(-4);

    // The query is kept for the next opening; a blank query lists nothing.
    await page.keyboard.press("Control+k");
    await expect(input.inputValue()).resolves.toBe(" dune ");
    await input.fill("notes");
    await expect
      .poll(() => page.locator(".search-detail").allTextContents())
      .toEqual(["Task · Reading", "Task · Films"]);
    await input.fill("zzz");
    await expect(page.locator(".search-message").textContent()).resolves.toBe(
      "No matching cards. Try part of the title or author's name.",
    );
    await input.fill("   ");
    await expect(page.locator(".search-foot").isHidden()).resolves.toBe(true);
    await expect(page.locator(".search-message").isHidden()).resolves.toBe(true);
    await page.keyboard.press("Escape");
    await expect(page.locator(".search-key").isVisible()).resolves.toBe(true);
    await page.close();
  });

  it("builds rows 40 at a time as the list scrolls", async () => {
    const many = Array.from({ length: 95 }, (_, i) => ({
      id: `c${i}`,
      title: `Chapter ${i}`,
      x: (i % 10) * 3,
      y: Math.floor(i / 10) * 3,
    }));
    const page = await mainViews(many);
    await page.keyboard.press("/");
    await page.keyboard.type("chapter");
    const rows = () => page.locator(".search-row").count();
    await expect.poll(rows).toBe(40);
    await expect(page.locator(".search-count").textContent()).resolves.toBe("95 matches");
    const scrollDown = () =>
      page.locator(".search-list").evaluate((list) => (list.scrollTop = list.scrollHeight));
    await scrollDown();
    await expect.poll(rows).toBe(80);
    await scrollDown();
    await expect.poll(rows).toBe(95);
    await page.close();
  });
});

describe("views the first frame does not show", () => {
  it("are made when first asked for, by a key or by opening a card", async () => {
    const page = await mainViews([{ id: "a", title: "Dune", x: 0, y: 0 }], []);
    const count = (selector: string) => page.locator(selector).count();
    await expect(count(".settings")).resolves.toBe(0);
    await expect(count(".reader")).resolves.toBe(0);
    await expect(count("section.progress")).resolves.toBe(0);
    await page.keyboard.press("Control+Comma");
    await expect(page.locator(".settings").isVisible()).resolves.toBe(true);
    await page.keyboard.press("Escape");
    await expect(page.locator(".settings").isHidden()).resolves.toBe(true);
    await page.evaluate(() => (window as any).controller.view.select("a"));
    await page.keyboard.press("Enter");
    await expect(page.locator(".reader").isVisible()).resolves.toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".reader").isHidden()).toBe(true);
    await page.evaluate(() => (window as any).views.focus.showPlace("progress"));
    await expect(page.locator("section.progress").isVisible()).resolves.toBe(true);
  });
});

describe("Index panel", () => {
  it("toggles with I, lists groups, flies to a row and walks the rows with wrapping", async () => {
    const page = await mainViews(
      [
        { id: "r", title: "Dune", x: -8, y: -4 },
        { id: "f", title: "Alien", x: -4, y: -4 },
        { id: "u", title: "Loose", x: 6, y: 4 },
      ],
      [
        { id: "g-r", title: "Reading", cardIds: ["r"] },
        { id: "g-f", title: "Films", cardIds: ["f"] },
      ],
    );
    await page.keyboard.press("i");
    const panel = page.locator("#index-panel");
    await expect(panel.isVisible()).resolves.toBe(true);
    await expect(page.locator(".index-key").getAttribute("aria-pressed")).resolves.toBe("true");
    await expect(page.locator(".stage").getAttribute("class")).resolves.toContain("has-index");
    const sections = () => page.locator(".index-section-title").allTextContents();
    await expect.poll(sections).toEqual(["Films", "Reading", "Ungrouped"]);
    await expect(
      page.locator(".index-section").first().locator(".index-section-stats").textContent(),
    ).resolves.toBe("1 card · 0% complete");

    await page.locator(".index-row", { hasText: "Loose" }).click();
    await expect.poll(() => selection(page)).toEqual(["u"]);
    await page.locator(".index-list").focus();
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => selection(page)).toEqual(["f"]);
    await page.keyboard.press("ArrowUp");
    await expect.poll(() => selection(page)).toEqual(["u"]);

    // A folded section stays folded across orders and its rows are skipped.
    await page.locator(".index-section", { hasText: "Reading" }).click();
    await page.locator(".index-orders").getByText("A-Z").click();
    await expect.poll(() => page.locator(".index-row").count()).toBe(3);
    await page.locator(".index-orders").getByText("Groups").click();
    await expect
      .poll(() => page.locator(".index-row-text").allTextContents())
      .toEqual(["Alien", "Loose"]);
    await page.locator(".index-list").focus();
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => selection(page)).toEqual(["f"]);

    await page.locator("body").click({ position: { x: 900, y: 100 } });
    await page.keyboard.press("i");
    await expect(panel.isHidden()).resolves.toBe(true);
    await page.close();
  });
});

describe("ink tool", () => {
  const twoCards = [
    { id: "a", title: "Alpha", x: -6, y: -1 },
    { id: "b", title: "Bravo", x: 4, y: -1 },
  ];

  it("writes a label with T, keeps nothing for an empty one, and edits with Enter", async () => {
    const page = await mainViews(twoCards);
    await page.keyboard.press("t");
    await expect(
      page.locator(".dock [title='Add a text label (T)']").getAttribute("aria-pressed"),
    ).resolves.toBe("true");
    await page.mouse.click(...(await at(page, 0, 5)));
    const field = page.getByRole("textbox", { name: "Label" });
    await expect(field.isVisible()).resolves.toBe(true);
    await page.keyboard.press("Enter");
    expect((await ink(page)).labels).toEqual([]);
    expect(await steps(page)).toBe(0);

    await page.keyboard.press("t");
    await page.mouse.click(...(await at(page, 0, 5)));
    await page.keyboard.type("Read    this first");
    await page.keyboard.press("Escape");
    const [label] = (await ink(page)).labels;
    expect(label.text).toBe("Read this first");
    expect(await undoLabel(page)).toBe("writing a label");
    // The label's toolbar follows on the next frame.
    await expect.poll(() => page.locator(".ink-row").isVisible()).toBe(true);

    // Selecting a card drops the label's toolbar.
    await page.evaluate(() => (window as any).controller.view.select("a"));
    await expect.poll(() => page.locator(".ink-row").isHidden()).toBe(true);
    await page.close();
  });

  it("moves a label only past the drag threshold, in one undo step", async () => {
    const page = await mainViews(twoCards);
    await page.keyboard.press("t");
    await page.mouse.click(...(await at(page, 0, 5)));
    await page.keyboard.type("Moving");
    await page.keyboard.press("Enter");
    const before = (await ink(page)).labels[0];
    // Where the label lies on screen is known once a frame has drawn it.
    await page.waitForFunction(() => (window as any).controller.inkMarks.labels.length > 0);
    const start = await page.evaluate(() => {
      const rect = (window as any).controller.inkMarks.labels[0].rect;
      const box = (window as any).controller.view.canvasElement.getBoundingClientRect();
      return [box.left + rect.x + rect.w / 2, box.top + rect.y + rect.h / 2] as [number, number];
    });
    await drag(page, start, [start[0] + 3, start[1]]);
    expect((await ink(page)).labels[0].x).toBe(before.x);
    const stepsBefore = await steps(page);
    await drag(page, start, [start[0] + 40, start[1]]);
    expect((await ink(page)).labels[0].x).toBeCloseTo(before.x + 1, 5);
    expect(await steps(page)).toBe(stepsBefore + 1);
    expect(await undoLabel(page)).toBe("moving a label");
    await page.close();
  });

  it("draws card-to-card arrows, refuses short free ones, and pastes a copy as a free arrow", async () => {
    const page = await mainViews(twoCards);
    await page.keyboard.press("a");
    await drag(page, await at(page, -5, 0), await at(page, 5, 0));
    const [arrow] = (await ink(page)).arrows;
    expect([arrow.from, arrow.to]).toEqual([
      { kind: "card", cardId: "a" },
      { kind: "card", cardId: "b" },
    ]);
    expect(await undoLabel(page)).toBe("drawing an arrow");

    // A free arrow 10 px long is not made, and the tool is cleared all the same.
    await page.keyboard.press("a");
    const from = await at(page, 0, 6);
    await drag(page, from, [from[0] + 10, from[1]]);
    expect((await ink(page)).arrows).toHaveLength(1);
    await expect(
      page.locator(".dock [title='Draw an arrow (A)']").getAttribute("aria-pressed"),
    ).resolves.toBe("false");

    // Choosing the tool again dropped the selection: pick the arrow on its stroke, then copy
    // it and paste it at the pointer.
    const middle = await page.evaluate(`(async () => {
      const { arrowPlan } = await import("/src/canvas/render/inkPlan.ts");
      const { bezierPoints } = await import("/src/model/arrows.ts");
      const c = window.controller;
      const plan = arrowPlan(c.ink.arrows[0], (id) => c.scene.cards.get(id)?.rect, c.camera.zoom);
      return bezierPoints(plan.strokes[0], 2)[1];
    })()`);
    const { x, y } = middle as { x: number; y: number };
    await page.mouse.click(...(await at(page, x, y)));
    await expect.poll(() => page.locator(".ink-row").isVisible()).toBe(true);
    await page.mouse.move(...(await at(page, 2, 5)));
    const pasted = await page.evaluate(() => {
      const tool = (window as any).views.inkTool;
      return tool.pasteText(tool.copyText());
    });
    expect(pasted).toBe(true);
    const copy = (await ink(page)).arrows[1];
    expect(copy.from.kind).toBe("point");
    expect(copy.to.kind).toBe("point");
    expect((copy.from.x + copy.to.x) / 2).toBeCloseTo(2, 5);
    expect((copy.from.y + copy.to.y) / 2).toBeCloseTo(5, 5);
    expect(copy.to.x - copy.from.x).toBeCloseTo(8, 5);
    expect(await undoLabel(page)).toBe("pasting an arrow");

    // Delete removes the selected arrow; Escape first drops the selection, then reaches the canvas.
    await page.keyboard.press("Delete");
    expect((await ink(page)).arrows).toHaveLength(1);
    await page.evaluate(() => (window as any).controller.view.select("a"));
    await page.keyboard.press("Escape");
    await expect.poll(() => selection(page)).toEqual([]);
    await page.keyboard.press("Control+z");
    expect((await ink(page)).arrows).toHaveLength(2);
    await page.close();
  });
});
