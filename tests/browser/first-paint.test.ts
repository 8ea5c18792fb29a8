import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveDist, useChromium } from "./harness";

const served = useChromium(serveDist);

/** Opens the page with the stylesheet and the main script held back, so only the inline scripts have run. */
async function openBeforeBundle(
  setup: (page: Page) => Promise<void>,
  colorScheme: "light" | "dark",
) {
  const context = await served.browser.newContext({ colorScheme });
  const page = await context.newPage();
  await page.goto(served.site.url + "/favicon.svg");
  await setup(page);
  await page.route(/\/assets\//, () => {
    /* never answered: the bundle and stylesheet stay away */
  });
  await page.goto(served.site.url + "/", { waitUntil: "commit" });
  await page.waitForFunction(() => document.body !== null);
  return { page, close: () => context.close() };
}

const themeCopy = (mode: string) =>
  JSON.stringify({
    settings: { mode },
    grounds: { light: "rgb(250, 240, 230)", dark: "rgb(20, 22, 30)" },
  });

describe("first paint", () => {
  it.each([
    ["no theme copy", null, "light", "rgb(246, 244, 238)", ""],
    ["dark theme", themeCopy("dark"), "light", "rgb(20, 22, 30)", "dark"],
    ["light theme", themeCopy("light"), "dark", "rgb(250, 240, 230)", "light"],
    ["system theme, dark system", themeCopy("system"), "dark", "rgb(20, 22, 30)", "dark"],
    ["system theme, light system", themeCopy("system"), "light", "rgb(250, 240, 230)", "light"],
    ["unreadable copy", "{not json", "dark", "rgb(246, 244, 238)", ""],
    [
      "copy without grounds",
      JSON.stringify({ settings: { mode: "dark" } }),
      "light",
      "rgb(246, 244, 238)",
      "",
    ],
  ] as const)("%s", async (_name, copy, system, ground, scheme) => {
    const { page, close } = await openBeforeBundle(async (p) => {
      await p.evaluate((value) => {
        localStorage.clear();
        if (value !== null) localStorage.setItem("hollowmere.theme", value);
      }, copy);
    }, system);
    const painted = await page.evaluate(() => ({
      background: getComputedStyle(document.documentElement).backgroundColor,
      scheme: document.documentElement.style.colorScheme,
      sheets: document.styleSheets.length,
      ready: document.documentElement.dataset.ready ?? null,
    }));
    expect(painted.background).toBe(ground);
    expect(painted.scheme).toBe(scheme);
    expect(painted.ready).toBeNull();
    await close();
  });

  it("sets platform classes from the address and the shell", async () => {
    const context = await served.browser.newContext();
    const page = await context.newPage();
    await page.goto(served.site.url + "/?card=Books%2Fk2");
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    const classes = await page.evaluate(() => [...document.documentElement.classList]);
    expect(classes).toContain("pop-out");
    expect(classes).not.toContain("in-shell");
    expect(classes).not.toContain("mac");
    await context.close();
  });

  it("loads the module script and the stylesheet from the built page", async () => {
    const context = await served.browser.newContext();
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(served.site.url + "/");
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    const state = await page.evaluate(() => ({
      title: document.title,
      icon: document.querySelector("link[rel=icon]")?.getAttribute("href"),
      lang: document.documentElement.lang,
      app: document.querySelectorAll("body > #app").length,
    }));
    expect(state).toEqual({ title: "Pellory", icon: "/favicon.svg", lang: "en", app: 1 });
    expect(errors).toEqual([]);
    await context.close();
  });

  it("fetches the interface font once, by its early request, for the stylesheet's face", async () => {
    const context = await served.browser.newContext();
    const page = await context.newPage();
    await page.goto(served.site.url + "/");
    await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
    const font = await page.evaluate(async () => {
      await document.fonts.load('16px "DM Sans"');
      const preload = document.querySelector<HTMLLinkElement>('link[rel="preload"][as="font"]');
      const fetches = performance
        .getEntriesByType("resource")
        .filter((entry) => entry.name === preload?.href)
        .map((entry) => (entry as PerformanceResourceTiming).initiatorType);
      const faces = [...document.fonts].filter((face) => face.family.includes("DM Sans"));
      return { fetches, loaded: faces.some((face) => face.status === "loaded") };
    });
    // A second fetch would mean the stylesheet's face did not take the early one (another
    // address or credentials mode), so that the early request only cost a download.
    expect(font).toEqual({ fetches: ["link"], loaded: true });
    await context.close();
  });
});
