// A view laid over its parent's other layers, in Chromium with real Tab presses: what it covers
// takes no focus while it is open, what stands above it stays live, a layer added meanwhile is
// covered too, and on closing every layer works again and the focus goes back.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { blankPage, useChromium } from "./harness";

const served = useChromium();

/**
 * A stage holding, in order: a control at the stage's own level, a dock below the view, a part
 * inert of its own, a sheet above the view, the view (z-index 18) and a field; a button after
 * the stage. `window.covered` covers what the view paints over.
 */
async function stagePage(): Promise<Page> {
  const page = await blankPage(served.browser, served.site);
  await page.evaluate(`(async () => {
    document.body.innerHTML = \`
      <div id="stage" style="position: relative; height: 400px">
        <button id="canvas">canvas</button>
        <div id="dock" style="position: absolute; z-index: 12"><button id="new">new</button></div>
        <div id="own" inert><button id="owned">owned</button></div>
        <div id="sheet" style="position: absolute; z-index: 20"><button id="settings">settings</button></div>
        <section id="view" style="position: absolute; z-index: 18"><button id="week">week</button></section>
        <input id="field">
      </div>
      <button id="after">after</button>\`;
    const { CoveredLayers } = await import("/src/controls/coveredLayers.ts");
    window.covered = new CoveredLayers(document.getElementById("view"));
  })()`);
  return page;
}

const focusedId = (page: Page) =>
  page.evaluate(() => (document.activeElement === document.body ? "" : document.activeElement!.id));
const inertIds = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll("[inert]")].map((element) => element.id));
const act = (page: Page, what: "cover" | "uncover") =>
  page.evaluate((call) => (window as any).covered[call](), what);

async function tabs(page: Page, key: string, presses: number): Promise<string[]> {
  const met = [];
  for (let press = 0; press < presses; press++) {
    await page.keyboard.press(key);
    met.push(await focusedId(page));
  }
  return met;
}

describe("the layers a view covers", () => {
  it("take no focus while it is open, and work again once it closes", async () => {
    const page = await stagePage();
    await page.focus("#new");
    await act(page, "cover");
    // The covered dock let go of the focus; Tab meets only what is not under the view.
    expect(await focusedId(page)).toBe("");
    expect(await inertIds(page)).toEqual(["canvas", "dock", "own", "field"]);
    expect(await tabs(page, "Tab", 3)).toEqual(["settings", "week", "after"]);
    expect(await tabs(page, "Shift+Tab", 2)).toEqual(["week", "settings"]);
    // A layer added while the view is open is covered too.
    await page.evaluate(() => {
      const menu = document.createElement("div");
      menu.id = "menu";
      menu.innerHTML = "<button>menu</button>";
      document.getElementById("stage")!.append(menu);
    });
    await expect.poll(() => inertIds(page)).toContain("menu");

    await page.focus("#week");
    await act(page, "uncover");
    expect(await inertIds(page)).toEqual(["own"]);
    expect(await focusedId(page)).toBe("new");
    expect(await tabs(page, "Tab", 1)).toEqual(["settings"]);
  });

  it("leave the focus where it went on closing, and give none back to a field", async () => {
    const page = await stagePage();
    // A field had the focus: its writing ended as the view opened, and it does not start again.
    await page.focus("#field");
    await act(page, "cover");
    expect(await focusedId(page)).toBe("");
    await act(page, "uncover");
    expect(await focusedId(page)).toBe("");
    // The focus went to a live control meanwhile: it stays there.
    await page.focus("#canvas");
    await act(page, "cover");
    await page.focus("#settings");
    await act(page, "uncover");
    expect(await focusedId(page)).toBe("settings");
  });
});
