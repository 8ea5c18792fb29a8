// The canvas controller on a real stage in Chromium: the front end's sources are served by
// the browser tests' build, and a controller with the canvas renderer is built on an empty page.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useChromium } from "./harness";

const served = useChromium();

/**
 * A page with an 800 × 600 stage and a controller on it, at zoom 100 around (0, 0), holding:
 * a 3 × 1.8 card with a cover and one without (both 300 × 180 px, so exactly 12 em of their
 * 15 px font high), and a 4 × 3 book tracked by pages.
 */
async function pageWithCanvas(): Promise<Page> {
  const page = await served.browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(served.site.url + "/");
  await page.waitForLoadState("networkidle");
  // Kept as text: the test runner would otherwise rewrite the dynamic imports for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { CanvasController } = await import("/src/canvas/controller.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { UndoHistory } = await import("/src/canvas/history.ts");
    const stage = document.createElement("div");
    stage.className = "stage";
    stage.style.cssText = "position: fixed; inset: 0; width: 800px; height: 600px;";
    document.body.replaceChildren(stage);
    const card = (id, x, y, w, h, fields) => ({
      id, title: "A title long enough to need several lines on this card, surely", type: "book",
      rect: { x, y, w, h }, hours: w * h, progress: 0,
      source: { kind: "book", author: "Somebody Else" }, estimate: { kind: "manual" },
      createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", ...fields,
    });
    const cards = [
      card("covered", -3.5, -2.5, 3, 1.8, { cover: "c.png" }),
      card("plain", 0.5, -2.5, 3, 1.8),
      card("book", -2, 0.2, 4, 2.6, {
        estimate: { kind: "derived", basis: { measure: "pages", count: 320 } }, progress: 0.5,
      }),
    ];
    const controller = new CanvasController(stage);
    controller.loadScene(createScene(cards, []), { x: 0, y: 0, zoom: 100 });
    controller.steps.setHistory(new UndoHistory());
    const progressLines = [];
    controller.onProgress((line) => progressLines.push(line));
    Object.assign(window, { controller, progressLines });
  })()`);
  await page.waitForSelector('.near-card[data-card-id="book"]');
  return page;
}

describe("canvas view in Chromium", () => {
  it("lays a close-up card exactly over its card and paints the world canvas", async () => {
    const page = await pageWithCanvas();
    const box = await page.locator('.near-card[data-card-id="plain"]').boundingBox();
    // World (0.5, -2.5) at zoom 100 is screen (450, 50); 3 × 1.8 units are 300 × 180 px.
    expect(box).toEqual({ x: 450, y: 50, width: 300, height: 180 });
    const painted = await page.evaluate(() => {
      const canvas = document.querySelector<HTMLCanvasElement>(".world-layer")!;
      const pixel = canvas.getContext("2d")!.getImageData(5, 5, 1, 1).data;
      return { width: canvas.width, alpha: pixel[3] };
    });
    expect(painted.alpha).toBe(255);
    expect(painted.width).toBe(800 * (await page.evaluate(() => devicePixelRatio)));
    await page.close();
  });

  it("gives a 12 em card with a cover a one-line title and no byline; without a cover three lines", async () => {
    const page = await pageWithCanvas();
    const look = (id: string) =>
      page.evaluate((cardId) => {
        const card = document.querySelector(`.near-card[data-card-id="${cardId}"]`)!;
        const title = getComputedStyle(card.querySelector(".near-title")!);
        const byline = getComputedStyle(card.querySelector(".near-byline")!);
        return { clamp: title.webkitLineClamp, byline: byline.display };
      }, id);
    expect(await look("covered")).toEqual({ clamp: "1", byline: "none" });
    expect(await look("plain")).toEqual({ clamp: "3", byline: "none" });
    await page.close();
  });

  it("makes one undo step of a pointer drag on a book's slider, logging every move", async () => {
    const page = await pageWithCanvas();
    const slider = page.locator('.near-card[data-card-id="book"] .tracker-position');
    const box = (await slider.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    for (const dx of [10, 20, 30, 40]) await page.mouse.move(box.x + box.width / 2 + dx, y);
    await page.mouse.up();
    const dragged = await page.evaluate(() => {
      const w = window as never as { controller: any; progressLines: unknown[] };
      return {
        progress: w.controller.scene.cards.get("book").progress,
        label: w.controller.steps.undoLabel,
        lines: w.progressLines.length,
      };
    });
    expect(dragged.progress).toBeGreaterThan(0.55);
    expect(dragged.lines).toBeGreaterThanOrEqual(4);
    expect(dragged.label).toBe("updating progress on “A title long enough to…”");
    const undone = await page.evaluate(() => {
      const c = (window as never as { controller: any }).controller;
      c.steps.undo();
      return { progress: c.scene.cards.get("book").progress, canUndo: c.steps.canUndo };
    });
    expect(undone).toEqual({ progress: 0.5, canUndo: false });
    const field = page.locator('.near-card[data-card-id="book"] .tracker-page');
    await expect.poll(() => field.inputValue()).toBe("160");
    await page.close();
  });
});
