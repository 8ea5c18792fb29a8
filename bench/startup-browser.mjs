// Start-up times of the main page in headless Chromium on the browser store: a first start
// on an empty store, a first start that seeds a sample canvas of N cards, and a start that
// opens that sample canvas (every card read and handed to the canvas in batches). Prints
// the median over the runs of the time from navigation to the end of start-up.
// Run after `npm run build`: node bench/startup-browser.mjs [--quick] [--runs=5] [--cards=800,5000]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { launchChromium, serveDist } from "./browser.mjs";
import { numbers, option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: stored } = await runnerImport(path.join(root, "tests/browser/stored-files.ts"));
const runs = option("runs", 5, 1);
const cardCounts = numbers("cards", [800, 5000]);

const ready = () => document.documentElement.dataset.ready === "1";

/** Milliseconds from the start of navigation to the end of start-up. */
async function timedLoad(page, go) {
  const started = Date.now();
  await go();
  await page.waitForFunction(ready, undefined, { timeout: 120_000 });
  return Date.now() - started;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(browser, url, cards) {
  const first = [];
  const seeded = [];
  const opened = [];
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    first.push(await timedLoad(page, () => page.goto(url)));
    await context.close();
    const seeding = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const seedPage = await seeding.newPage();
    seeded.push(await timedLoad(seedPage, () => seedPage.goto(`${url}/?sample=${cards}`)));
    await seedPage.click(".switcher-button");
    await seedPage.locator(".switcher-row", { hasText: "Sample" }).click();
    await seedPage.waitForFunction(
      () => document.querySelector(".switcher-name")?.textContent === "Sample",
    );
    // The last opened canvas is stored once the canvas has loaded; the reload opens it.
    await stored.waitForStored(seedPage, /"lastOpenedCanvasId": "Sample"/);
    opened.push(await timedLoad(seedPage, () => seedPage.reload()));
    await seeding.close();
  }
  return { first: median(first), seeded: median(seeded), opened: median(opened) };
}

const site = await serveDist();
const browser = await launchChromium();
try {
  console.log(`start-up to ready, median of ${runs} runs (ms)`);
  console.log(
    "cards".padStart(6),
    "empty".padStart(8),
    "seeding".padStart(8),
    "opening".padStart(8),
  );
  for (const cards of cardCounts) {
    const { first, seeded, opened } = await measure(browser, site.url, cards);
    console.log(
      String(cards).padStart(6),
      String(first).padStart(8),
      String(seeded).padStart(8),
      String(opened).padStart(8),
    );
  }
} finally {
  await browser.close();
  await site.close();
}
