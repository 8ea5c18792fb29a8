// The Settings sheet on the main page outside the shell, on the browser store: its keys,
// each setting's field with its clamps and examples, and that the values are stored.
// Run `npm run build` first: the page is served from dist/.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useBuiltPage } from "./harness";
import { waitForStored } from "./stored-files";

const session = useBuiltPage();

async function openPage(): Promise<Page> {
  const page = await session.freshPage();
  await session.openMain(page);
  return page;
}

async function reload(page: Page): Promise<void> {
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1");
}

const sheet = (page: Page) => page.locator(".settings");
const heading = (page: Page) => page.locator(".settings-heading").textContent();
const rowOf = (page: Page, label: string) =>
  page.locator(".settings-row", { has: page.locator(".settings-label", { hasText: label }) });

async function showCategory(page: Page, label: string): Promise<void> {
  await page.locator(".settings-category", { hasText: label }).click();
  await expect.poll(() => heading(page)).toBe(label);
}

/** Types a value into a row's number field and commits it as the field's change does. */
async function typeInto(page: Page, label: string, value: string): Promise<void> {
  const field = rowOf(page, label).locator("input.settings-field");
  await field.fill(value);
  await field.press("Tab");
}

describe("opening and closing", () => {
  it("toggles with Ctrl+comma and the title-bar tool, closes with Escape, and holds the canvas keys", async () => {
    const page = await openPage();
    await expect(sheet(page).isHidden()).resolves.toBe(true);
    await page.keyboard.press("Control+Comma");
    await expect.poll(() => sheet(page).getAttribute("class")).toContain("is-open");
    await expect.poll(() => heading(page)).toBe("General");
    // Canvas keys do nothing while the sheet is open.
    const camera = () => page.locator(".dock-readout").textContent();
    const before = await camera();
    await page.keyboard.press("Minus");
    await page.keyboard.press("n");
    await page.waitForTimeout(300);
    await expect(camera()).resolves.toBe(before);
    await expect(page.locator(".near-layer .near-card").count()).resolves.toBe(0);
    await page.keyboard.press("Escape");
    await expect(sheet(page).isHidden()).resolves.toBe(true);

    await page.getByRole("button", { name: "Settings (Ctrl+,)" }).click();
    await expect(sheet(page).isVisible()).resolves.toBe(true);
    await page.keyboard.press("Control+Comma");
    await expect(sheet(page).isHidden()).resolves.toBe(true);
  });

  it("reopens on the category it closed on, without the notices", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "About");
    await page.getByRole("button", { name: "View licenses" }).click();
    await expect.poll(() => heading(page)).toBe("Open-source licenses");
    await expect
      .poll(() => page.locator(".settings-notices").textContent())
      .toMatch(/^Third-party software notices\n/);
    await page.getByRole("button", { name: "Back to the canvas (Esc)" }).click();
    await page.keyboard.press("Control+Comma");
    await expect.poll(() => heading(page)).toBe("About");
    await expect(page.locator(".settings-about-version").textContent()).resolves.toBe(
      "Version 0.4.3 · Data format 2",
    );
    await expect(rowOf(page, "Updates").textContent()).resolves.toContain(
      "Development build. Updates are off.",
    );
  });

  it("closes on a press outside the sheet", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await page.mouse.click(20, 400);
    await expect(sheet(page).isHidden()).resolves.toBe(true);
  });
});

describe("fields, clamps and examples", () => {
  it("clamps the Focus card limit and keeps it across a reload", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    const limit = page.getByRole("spinbutton", { name: "Focus card limit" });
    for (const [typed, stored] of [
      ["23", "20"],
      ["2.6", "3"],
      ["0", "1"],
      ["", "1"],
    ]) {
      await typeInto(page, "Focus card limit", typed);
      await expect.poll(() => limit.inputValue()).toBe(stored);
    }
    await typeInto(page, "Focus card limit", "7");
    await waitForStored(page, /"nowLimit":\s*7\b/);
    await reload(page);
    await page.keyboard.press("Control+Comma");
    await expect(limit.inputValue()).resolves.toBe("7");
  });

  it("shows the rates' examples, follows typing, clamps and marks the preset", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "Time estimates");
    const example = (label: string) =>
      rowOf(page, label).locator(".settings-example").textContent();
    const preset = () =>
      page
        .locator('.settings-switch[aria-label="Preset"] .switch-choice.is-active')
        .allTextContents();
    await expect(example("Words per minute")).resolves.toBe(
      "At this pace, a 5,000-word article takes about 21 minutes.",
    );
    await expect(example("Minutes per page")).resolves.toBe(
      "At this pace, a 300-page book takes about 12h 30m.",
    );
    await expect(example("Playback speed")).resolves.toBe(
      "At this speed, a 2-hour lecture takes about 2h.",
    );
    await expect(preset()).resolves.toEqual(["Normal"]);

    // The example follows the clamped value while typing, before anything is stored.
    const words = rowOf(page, "Words per minute").locator("input");
    await words.fill("5000");
    await expect(example("Words per minute")).resolves.toBe(
      "At this pace, a 5,000-word article takes about 5 minutes.",
    );
    await words.press("Tab");
    await expect.poll(() => words.inputValue()).toBe("1000");
    await typeInto(page, "Words per minute", "240");
    await expect.poll(() => preset()).toEqual([]);
    await typeInto(page, "Minutes per page", "0.1");
    await expect
      .poll(() => rowOf(page, "Minutes per page").locator("input").inputValue())
      .toBe("0.25");

    await page.locator(".settings-switch[aria-label=Preset]").getByText("Fast").click();
    await expect.poll(() => words.inputValue()).toBe("350");
    await page.locator('.settings-switch[aria-label="Playback speed"]').getByText("2×").click();
    await expect
      .poll(() => example("Playback speed"))
      .toBe("At this speed, a 2-hour lecture takes about 1h.");
    await expect(words.inputValue()).resolves.toBe("350");
  });

  it("stores the group outline and the pointer choice", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "Appearance");
    const wrapped = page.locator(".settings-outline", { hasText: "Wrapped" });
    await wrapped.click();
    await expect.poll(() => wrapped.getAttribute("aria-pressed")).toBe("true");
    await page.locator('.settings-switch[aria-label="Mouse pointer"]').getByText("System").click();
    await waitForStored(page, /"systemPointers":\s*true/);
    await reload(page);
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "Appearance");
    await expect(page.locator(".settings-outline.is-active").textContent()).resolves.toBe(
      "Wrapped",
    );
    const pointer = page.locator('.settings-switch[aria-label="Mouse pointer"] .is-active');
    await expect(pointer.textContent()).resolves.toBe("System");
  });

  it("slides the theme switch's cap and turns the ground dark", async () => {
    const page = await openPage();
    const ground = () =>
      page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--ground"));
    const light = await ground();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "Appearance");
    await page.locator(".settings-switch[aria-label=Theme]").getByText("Dark").click();
    await expect.poll(ground).not.toBe(light);
    const theme = page.locator(".settings-switch[aria-label=Theme]");
    await expect(theme.getAttribute("style")).resolves.toContain("--switch-from: 0");
    await expect(theme.locator(".is-active").textContent()).resolves.toBe("Dark");
  });
});

describe("other pages", () => {
  it("lists the shortcut sheet with the platform's modifier", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "Keyboard");
    const sections = await page.locator(".settings-section").allTextContents();
    expect(sections).toEqual(["Canvas", "Cards", "Labels and arrows", "Full view", "Panels"]);
    const search = rowOf(page, "Search this canvas");
    await expect(search.locator(".settings-kbd").allTextContents()).resolves.toEqual([
      "/",
      "Ctrl",
      "K",
    ]);
    await expect(search.locator(".settings-keys-or").count()).resolves.toBe(1);
  });

  it("offers outside the shell only the plan row for any other chat", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await showCategory(page, "AI agents");
    await expect(page.locator(".settings-section").allTextContents()).resolves.toEqual([
      "Use any other chat",
    ]);
    await expect(page.locator(".settings-label").allTextContents()).resolves.toEqual([
      "Paste a plan from a chat",
    ]);
    await expect(page.locator(".settings-body button").allTextContents()).resolves.toEqual([
      "Copy instructions",
    ]);
    // The clipboard keeps what the button copies.
    await page.evaluate(() => {
      const copies: string[] = [];
      Object.assign(window, { copies });
      Object.defineProperty(navigator, "clipboard", {
        value: { writeText: async (text: string) => void copies.push(text) },
        configurable: true,
      });
    });
    await page.getByRole("button", { name: "Copy instructions" }).click();
    await expect.poll(() => page.locator(".settings-body button").textContent()).toBe("Copied");
    const copied = await page.evaluate(() => (window as unknown as { copies: string[] }).copies);
    expect(copied).toHaveLength(1);
    expect(copied[0]).toMatch(/^When I ask for an Pellory plan in chat, return the entire plan /);
    expect(copied[0]).toContain("\n\n");
  });

  it("names the browser store as the data folder", async () => {
    const page = await openPage();
    await page.keyboard.press("Control+Comma");
    await expect(rowOf(page, "Data folder").locator(".settings-value").textContent()).resolves.toBe(
      "Browser storage (development only)",
    );
  });
});
