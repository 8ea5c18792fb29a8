// What floats over the canvas and over text: menus and drop-down lists stand on an opaque
// ground in both themes.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useChromium } from "./harness";

const served = useChromium();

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
