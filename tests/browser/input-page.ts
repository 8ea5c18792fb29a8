// A page with a canvas controller and the canvas's input views on an 800 × 600 stage, for the
// input tests, and small helpers to read its state and drive the mouse.
import { afterAll, beforeAll } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium, serveSources, type DevSite } from "./harness";

let site: DevSite;
let browser: Browser;
/**
 * One profile for the pages of a file, so each new page finds the front end's files in the
 * browser's cache; the tests keep nothing in the profile's storage.
 */
let context: BrowserContext;

/** Serves the sources and starts the browser around the calling test file. */
export function useInputPages(): void {
  beforeAll(async () => {
    site = await serveSources();
    browser = await launchChromium();
    context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
}

/**
 * An 800 × 600 stage at zoom 40 around (0, 0), so world (x, y) is screen (400 + 40x, 300 + 40y).
 * Cards: "a" at (-6, -4) and "b" at (-2, -4), both 3 × 2 manual tasks (screen 160..280 and
 * 320..440 across, 140..220 down), and "c", a 3 × 2 article captured from a web page at (2, 1)
 * (screen 480..600 across, 340..420 down).
 */
export async function canvasPage(offers = { reader: true, lookUp: true }): Promise<Page> {
  // An empty page: the application itself would only start, then be cleared away.
  const page = await context.newPage();
  await page.route(site.url + "/blank", (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><html><body></body></html>" }),
  );
  await page.goto(site.url + "/blank");
  await page.evaluate(`(async () => {
    const offers = ${JSON.stringify(offers)};
    await import("/src/styles/index.css");
    const { CanvasController } = await import("/src/canvas/controller.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { UndoHistory } = await import("/src/canvas/history.ts");
    const { installCanvasInput } = await import("/src/input/install.ts");
    const { bindDropTarget } = await import("/src/input/dropTarget.ts");
    const { loadInterfaceFonts, startTheme } = await import("/src/theme/index.ts");
    await startTheme().catch(() => undefined);
    // Canvas text is measured in the app's fonts, as the app draws it once they have loaded: the
    // tests' points on captions and titles are taken from those widths.
    await loadInterfaceFonts();
    const stage = document.createElement("div");
    stage.className = "stage";
    stage.style.cssText = "position: fixed; inset: 0; width: 800px; height: 600px;";
    document.body.replaceChildren(stage);
    const card = (id, x, y, title, fields) => ({
      id, title, type: "task", rect: { x, y, w: 3, h: 2 }, hours: 6, progress: 0,
      source: { kind: "manual" }, estimate: { kind: "manual" },
      createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", ...fields,
    });
    const cards = [
      card("a", -6, -4, "Alpha"),
      card("b", -2, -4, "Bravo"),
      card("c", 2, 1, "Charlie", {
        type: "article",
        source: { kind: "link", url: "https://example.com/c", type: "article",
          domain: "example.com", pagePath: "Pages/c.md" },
        estimate: { kind: "derived", basis: { measure: "words", count: 85680 } },
      }),
    ];
    const controller = new CanvasController(stage);
    controller.loadScene(createScene(cards, []), { x: 0, y: 0, zoom: 40 });
    controller.steps.setHistory(new UndoHistory());
    const drawn = [];
    const opened = [];
    const dropped = [];
    controller.onOpenCard((id, face) => opened.push([id, face]));
    const input = installCanvasInput(stage, controller, {
      offers,
      wheelMode: () => window.wheelSetting,
      drawCard: (rect) => drawn.push(rect),
    });
    bindDropTarget(stage, controller, {
      targetAt: (point) => controller.view.cardAtScreen(point),
      isBlankNewCard: () => false,
      attachFiles: (id, files) => dropped.push(["files", id, files.length]),
      attachUrls: (id, urls) => dropped.push(["urls", id, urls]),
      newCardFromFiles: () => dropped.push(["newFiles"]),
      newCardFromUrl: (url) => dropped.push(["newUrl", url]),
      onFiles: (files, at) => dropped.push(["onFiles", files.length]),
      onText: (text, at) => dropped.push(["onText", text]),
    });
    Object.assign(window, { controller, input, drawn, opened, dropped, wheelSetting: "zoom" });
  })()`);
  await page.waitForFunction(() => {
    const c = (window as any).controller;
    return c && c.view.detailLevelOf("a") !== undefined;
  });
  return page;
}

export type State = {
  selected: string[];
  primary: string | null;
  camera: { x: number; y: number; zoom: number };
  rects: Record<string, { x: number; y: number; w: number; h: number }>;
  hours: Record<string, number>;
  undoLabel: string | undefined;
  steps: number;
  mode: string;
};

export function state(page: Page): Promise<State> {
  return page.evaluate(() => {
    const c = (window as any).controller;
    const rects: Record<string, unknown> = {};
    const hours: Record<string, number> = {};
    for (const [id, card] of c.scene.cards) {
      rects[id] = card.rect;
      hours[id] = card.hours;
    }
    return {
      selected: [...c.selectedIds].sort(),
      primary: c.selectedId,
      camera: { ...c.camera },
      rects,
      hours,
      undoLabel: c.steps.undoLabel,
      steps: c.history.past.length,
      mode: (window as any).input.navigationMode.current,
    } as State;
  });
}

export async function drag(page: Page, from: [number, number], to: [number, number], steps = 8) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
}

export async function select(page: Page, ids: string[]) {
  await page.evaluate((ids) => (window as any).controller.view.setSelection(ids), ids);
}
