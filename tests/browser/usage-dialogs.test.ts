// The first-run question over the main page's views and the settings' "Share usage data" row,
// with the usage record kept in memory and the service's answers faked in the page.
import type { Page } from "playwright-core";
import { afterEach, describe, expect, it } from "vitest";
import { useChromium } from "./harness";

const served = useChromium();
let page: Page | undefined;

afterEach(async () => {
  await page?.close();
  page = undefined;
});

/**
 * The main page's views on two cards, with the usage summary started as the start-up starts
 * it; `stored` is the usage record's text, or null at the first start.
 */
async function usagePage(stored: string | null): Promise<Page> {
  page = await served.browser.newPage({ viewport: { width: 1000, height: 740 } });
  await page.route(served.site.url + "/", (route) =>
    route.fulfill({ contentType: "text/html", body: '<!doctype html><div id="app"></div>' }),
  );
  await page.goto(served.site.url + "/");
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { buildViews } = await import("/src/app/mainPage.ts");
    const { startUsage } = await import("/src/app/usageWiring.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { defaultSettings } = await import("/src/model/settings.ts");
    const views = buildViews(document.getElementById("app"), "");
    const card = (id, x) => ({
      id, title: id, type: "task", rect: { x, y: 0, w: 2, h: 1.5 }, hours: 3, progress: 0,
      source: { kind: "manual" }, estimate: { kind: "manual" },
      createdAt: new Date().toISOString(), updatedAt: new Date().toISOString(),
    });
    views.controller.loadScene(createScene([card("a", 0), card("b", 3)], []), { x: 0, y: 0, zoom: 40 });
    const usage = { text: ${JSON.stringify(stored)}, posts: [] };
    let settings = { ...defaultSettings };
    let reporter;
    views.settings.use({
      settings: () => settings,
      update: (patch) => {
        settings = { ...settings, ...patch };
        if (patch.shareUsage !== undefined) reporter?.sharingChanged();
      },
    });
    reporter = await startUsage({
      stage: views.stage,
      controller: views.controller,
      workspace: { current: { id: "canvas-1" }, progressEvents: [], canvases: [{}, {}] },
      panels: views.panels,
      settings: views.settings,
      storage: { read: async () => usage.text, write: async (text) => void (usage.text = text) },
      fetcher: async (url, options) => {
        usage.posts.push({ url, body: options.body });
        return { status: 200 };
      },
      baseUrl: "http://127.0.0.1:9",
    });
    Object.assign(window, { views, usage, currentSettings: () => settings });
  })()`);
  return page;
}

const dialog = (p: Page) => p.getByRole("dialog", { name: "Welcome to Pellory" });
const record = (p: Page) =>
  p.evaluate(() => JSON.parse((window as any).usage.text) as Record<string, any>);
const usageRow = (p: Page) =>
  p.locator(".settings-row", {
    has: p.locator(".settings-label", { hasText: "Share usage data" }),
  });

describe("the first-run question", () => {
  it("holds every key until answered, previews the week and stores sharing", async () => {
    const p = await usagePage(null);
    await expect(dialog(p).isVisible()).resolves.toBe(true);
    expect(await record(p)).not.toHaveProperty("answeredAt");
    await expect
      .poll(() => p.evaluate(() => document.activeElement?.className))
      .toBe("welcome-veil-panel");
    // Neither the canvas's keys nor Escape get past it.
    const camera = () => p.locator(".dock-readout").textContent();
    const before = await camera();
    for (const key of ["Minus", "n", "Escape", "Control+Comma"]) await p.keyboard.press(key);
    await expect(camera()).resolves.toBe(before);
    await expect(dialog(p).isVisible()).resolves.toBe(true);
    await expect(p.locator(".settings").isHidden()).resolves.toBe(true);

    const terms = dialog(p).locator(".first-run-link");
    await expect(
      terms.evaluateAll((links) => links.map((l) => l.getAttribute("title"))),
    ).resolves.toEqual([
      "Opens https://pellory.app/terms in your browser",
      "Opens https://pellory.app/eula in your browser",
      "Opens https://pellory.app/privacy in your browser",
    ]);
    await dialog(p).getByText("Preview this week's summary").click();
    const preview = dialog(p).locator(".settings-usage");
    await expect(preview.locator("dt").allTextContents()).resolves.toContain(
      "Most cards on a single canvas",
    );
    await expect(preview.locator("dd").allTextContents()).resolves.toEqual(
      expect.arrayContaining(["linux", "first-week", "2"]),
    );
    await p.screenshot({ path: "/tmp/pellory-first-run.png" });

    await dialog(p).getByRole("button", { name: "Share usage data" }).click();
    await expect(dialog(p).count()).resolves.toBe(0);
    await expect(p.evaluate(() => (window as any).currentSettings().shareUsage)).resolves.toBe(
      true,
    );
    const stored = await record(p);
    expect(typeof stored.answeredAt).toBe("string");
    expect(stored.week.days).toHaveLength(1);
    // The page's keys work again.
    await p.keyboard.press("Control+Comma");
    await expect(p.locator(".settings").isVisible()).resolves.toBe(true);
  });

  it("records nothing after Don't share, and is not asked again", async () => {
    const p = await usagePage(null);
    await dialog(p).getByRole("button", { name: "Don't share" }).click();
    const stored = await record(p);
    expect(Object.keys(stored)).toEqual(["firstRunAt", "answeredAt", "unsent"]);
    await p.close();
    const again = await usagePage(JSON.stringify(stored));
    await again.waitForFunction(() => (window as any).usage !== undefined);
    await expect(dialog(again).count()).resolves.toBe(0);
  });
});

describe("the settings' Share usage data row", () => {
  const answered = JSON.stringify({
    firstRunAt: "2026-01-01T10:00:00.000Z",
    answeredAt: "2026-01-01T10:00:00.000Z",
    unsent: [],
  });

  it("shows this week's summary while sharing and forgets it when turned off", async () => {
    const p = await usagePage(answered);
    await p.waitForFunction(() => (window as any).usage !== undefined);
    await p.evaluate(() => (window as any).views.settings.update({ shareUsage: true }));
    await p.keyboard.press("Control+Comma");
    const row = usageRow(p);
    await expect(row.locator(".settings-description").allTextContents()).resolves.toEqual([
      expect.stringContaining("Once a week, Pellory sends a usage summary"),
      "This week's summary so far",
    ]);
    await expect(row.locator(".settings-usage dt").count()).resolves.toBe(12);
    await expect(row.locator(".switch-choice.is-active").textContent()).resolves.toBe("On");
    await row.locator(".settings-switch").getByText("Off").click();
    await expect
      .poll(() => row.locator(".settings-description").nth(1).textContent())
      .toBe("While sharing is off, Pellory doesn't collect or send usage data.");
    await expect(row.locator(".settings-usage").count()).resolves.toBe(0);
    expect(Object.keys(await record(p))).toEqual(["firstRunAt", "answeredAt", "unsent"]);
  });
});
