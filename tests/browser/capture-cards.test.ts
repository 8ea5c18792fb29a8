// Material becoming cards on the main page outside the shell: pasted and dropped links, text
// and files, and the new-card row from each of its entries. The front end is served from its
// sources; the lookup service, the article page and the covers come from a fake of this test.
import http from "node:http";
import type { AddressInfo } from "node:net";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useChromium } from "./harness";

const png = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000010000000100806000000" + "1ff3ff61",
  "hex",
);
const articleWords = 2380;
const articleHtml = `<!doctype html><html><head><title>Slow Reading</title></head><body>
<article><h1>Slow Reading</h1><p>${"word ".repeat(articleWords)}</p>
<img src="/img/figure.png" width="400" height="300"></article></body></html>`;

const videoOne = "https://www.youtube.com/watch?v=vid00000001";
const videoTwo = "https://www.youtube.com/watch?v=vid00000002";

const served = useChromium();
let context: BrowserContext;
let fake: http.Server;
let base: string;
const requests: string[] = [];

function json(res: http.ServerResponse, body: unknown, status = 200): void {
  res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(body));
}

function answer(url: string, res: http.ServerResponse): void {
  requests.push(url);
  res.setHeader("access-control-allow-origin", "*");
  const video = /^\/v1\/video\?id=(vid0000000\d)$/.exec(url);
  if (video) {
    const seconds = video[1] === "vid00000001" ? 1800 : 5400;
    return json(res, {
      id: video[1],
      title: `Talk ${video[1].slice(-1)}`,
      creator: "Chan",
      coverUrl: `${base}/cover.png`,
      durationSeconds: seconds,
    });
  }
  if (url === "/article.html") {
    return void res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(articleHtml);
  }
  if (url === "/img/figure.png" || url === "/cover.png") {
    return void res.writeHead(200, { "content-type": "image/png" }).end(png);
  }
  if (url.startsWith("/v1/book/search?q=Dune")) {
    return json(res, {
      results: [
        {
          id: "OL1W",
          url: "https://openlibrary.org/works/OL1W",
          title: "Dune",
          pages: 600,
          authors: ["Frank Herbert"],
          publishedYear: 1965,
        },
      ],
    });
  }
  if (url.startsWith("/v1/book/about")) return json(res, { description: "Spice." });
  if (/^\/v1\/(film|show)\/search/.test(url)) return json(res, { results: [] });
  json(res, { error: { code: "not_found", message: "Not found" } }, 404);
}

beforeAll(async () => {
  fake = http.createServer((req, res) => answer(req.url ?? "/", res));
  await new Promise<void>((done) => fake.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(fake.address() as AddressInfo).port}`;
});

afterAll(async () => {
  await context?.close();
  await new Promise((done) => fake?.close(done));
});

let shared: Page | undefined;
let canvases = 0;
/** The folder of the canvas the current test works on. */
let folder = "";

/**
 * The main page with its lookups pointed at the fake service, on a canvas of its own for each
 * test: the page loads once, since loading its sources takes a while.
 */
async function openPage(): Promise<Page> {
  if (shared === undefined) {
    context = await served.browser.newContext({ viewport: { width: 1280, height: 800 } });
    shared = await context.newPage();
    await shared.goto(served.site.url + "/");
    await shared.waitForFunction(() => document.documentElement.dataset.ready === "1", undefined, {
      timeout: 30_000,
    });
    await shared.evaluate(`(async () => {
      const { useServiceSettings } = await import("/src/services/serviceSettings.ts");
      useServiceSettings({
        serviceUrl: ${JSON.stringify(base)},
        oEmbedUrl: ${JSON.stringify(`${base}/oembed`)},
        youtubeImageUrl: ${JSON.stringify(base)},
      });
    })()`);
  }
  const page = shared;
  await page.keyboard.press("Escape");
  const name = `Canvas ${++canvases}`;
  await page.click(".switcher-button");
  await page.getByRole("button", { name: "New canvas" }).click();
  await page.fill("#switcher-name-field", name);
  await page.press("#switcher-name-field", "Enter");
  await expect.poll(() => page.locator(".switcher-name").textContent()).toBe(name);
  folder = `canvases/${name}/`;
  return page;
}

async function pasteText(page: Page, text: string): Promise<void> {
  await page.evaluate((value) => {
    const data = new DataTransfer();
    data.setData("text/plain", value);
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, text);
}

/** Drops text or named files on the stage at a screen point. */
async function drop(
  page: Page,
  at: { x: number; y: number },
  what: { text?: string; files?: { name: string; text: string }[] },
): Promise<void> {
  await page.evaluate(
    ({ at, what }) => {
      const data = new DataTransfer();
      if (what.text !== undefined) data.setData("text/uri-list", what.text);
      for (const file of what.files ?? []) data.items.add(new File([file.text], file.name));
      const stage = document.querySelector(".stage") as HTMLElement;
      const box = stage.getBoundingClientRect();
      const init = {
        dataTransfer: data,
        clientX: box.left + at.x,
        clientY: box.top + at.y,
        bubbles: true,
        cancelable: true,
      };
      stage.dispatchEvent(new DragEvent("dragover", init));
      stage.dispatchEvent(new DragEvent("drop", init));
    },
    { at, what },
  );
}

interface StoredCard {
  id: string;
  title: string;
  type: string;
  hours: number;
  rect: { x: number; y: number; w: number; h: number };
  estimate: { kind: string; reason?: string };
  source: Record<string, unknown>;
  cover?: string;
}

/** Every path of the browser store under the test's canvas, relative to it. */
async function storedPaths(page: Page): Promise<string[]> {
  return page.evaluate(
    (prefix) =>
      new Promise<string[]>((done, fail) => {
        const request = indexedDB.open("pellory-dev");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const keys = request.result.transaction("files").objectStore("files").getAllKeys();
          keys.onsuccess = () => {
            request.result.close();
            done(
              (keys.result as string[])
                .filter((key) => key.startsWith(prefix))
                .map((key) => key.slice(prefix.length)),
            );
          };
        };
      }),
    folder,
  );
}

async function storedCards(page: Page): Promise<StoredCard[]> {
  return page.evaluate(
    (prefix) =>
      new Promise<StoredCard[]>((done, fail) => {
        const request = indexedDB.open("pellory-dev");
        request.onerror = () => fail(request.error);
        request.onsuccess = () => {
          const store = request.result.transaction("files").objectStore("files");
          const cards = `${prefix}.pellory/cards/`;
          const range = IDBKeyRange.bound(cards, `${cards}\uffff`);
          const values = store.getAll(range);
          values.onsuccess = () => {
            request.result.close();
            done(
              (values.result as unknown[]).map((value) =>
                JSON.parse(
                  typeof value === "string" ? value : new TextDecoder().decode(value as Uint8Array),
                ),
              ),
            );
          };
        };
      }),
    folder,
  );
}

/**
 * The stored cards once they are the ones with these titles and none is pending. A count alone
 * would also take a card written before the change under test, such as the blank card a new
 * card's row writes before a pick replaces it.
 */
async function settledCards(page: Page, titles: string[]): Promise<StoredCard[]> {
  let cards: StoredCard[] = [];
  const wanted = [...titles].sort();
  await expect
    .poll(
      async () => {
        cards = await storedCards(page);
        const stored = cards.map((card) => card.title).sort();
        return (
          JSON.stringify(stored) === JSON.stringify(wanted) &&
          cards.every((card) => card.estimate.kind !== "pending")
        );
      },
      { timeout: 15_000 },
    )
    .toBe(true);
  return cards;
}

/** The title of a card whose link failed: its address without the scheme. */
const missingTitle = () => `127.0.0.1:${new URL(base).port}/missing.html`;

const undoButton = (page: Page) => page.locator(".dock button[aria-label^='Undo']");
const hoursOf = (cards: StoredCard[]) =>
  Object.fromEntries(cards.map((card) => [card.title, Math.round(card.hours * 1000) / 1000]));

describe("pasting", () => {
  it("lands pasted links as one undo step, then sizes each, writes the page and covers", async () => {
    const page = await openPage();
    await pasteText(page, `${videoOne}\n${videoTwo}\n${videoOne}\n${base}/article.html`);
    await expect
      .poll(() => undoButton(page).getAttribute("aria-label"))
      .toBe("Undo adding 3 cards (Ctrl+Z)");
    const cards = await settledCards(page, ["Talk 1", "Talk 2", "Slow Reading"]);
    expect(hoursOf(cards)).toEqual({
      "Talk 1": 0.5,
      "Talk 2": 1.5,
      "Slow Reading": Math.round((articleWords / 238 / 60) * 1000) / 1000,
    });
    // A video's area is its playing time at the video aspect.
    const talk = cards.find((card) => card.title === "Talk 1")!;
    expect(talk.rect.w * talk.rect.h).toBeCloseTo(0.5, 6);
    const paths = await storedPaths(page);
    expect(paths).toContain("Pages/Slow Reading/page.md");
    expect(paths.some((p) => /^Pages\/Slow Reading\/.+\.png$/.test(p))).toBe(true);
    await expect.poll(async () => (await storedCards(page)).filter((c) => c.cover).length).toBe(2);
    // Sizes arriving record nothing of their own: one undo takes all three away.
    await expect(undoButton(page).getAttribute("aria-label")).resolves.toBe(
      "Undo adding 3 cards (Ctrl+Z)",
    );
    await undoButton(page).click();
    await expect.poll(async () => (await storedCards(page)).length).toBe(0);
  });

  it("shows a pasted article's text on its face once the card has grown into place", async () => {
    const page = await openPage();
    await pasteText(page, `${base}/article.html`);
    const [card] = await settledCards(page, ["Slow Reading"]);
    const face = page.locator(`.near-card[data-card-id="${card.id}"] .md-text`);
    await expect.poll(() => face.textContent(), { timeout: 15_000 }).toMatch(/^(word )+/);
    // The title heading is left out of a page's face; the article's own text is all it shows.
    await expect(face.locator("h1").count()).resolves.toBe(0);
  });

  it("lands a paste made right after a click centred on the click, the pointer unmoved", async () => {
    const page = await openPage();
    const click = { x: 900, y: 300 };
    await page.mouse.click(click.x, click.y);
    // WebKitGTK reports a leave at every click while the pointer stays where it is.
    await page.evaluate((at) => {
      document
        .querySelector(".world-layer")!
        .dispatchEvent(new PointerEvent("pointerleave", { clientX: at.x, clientY: at.y }));
    }, click);
    await pasteText(page, `${base}/missing.html`);
    const [card] = await settledCards(page, [missingTitle()]);
    // A new canvas shows the world's origin at the canvas's centre, 40 pixels to the unit.
    const box = (await page.locator(".world-layer").boundingBox())!;
    expect(box.x + box.width / 2 + 40 * (card.rect.x + card.rect.w / 2)).toBeCloseTo(click.x, 0);
    expect(box.y + box.height / 2 + 40 * (card.rect.y + card.rect.h / 2)).toBeCloseTo(click.y, 0);
  });

  it("moves a link that fails clear of the cards it was pasted onto", async () => {
    const page = await openPage();
    await page.mouse.move(640, 400);
    await pasteText(page, `${videoOne}\n${videoTwo}`);
    await settledCards(page, ["Talk 1", "Talk 2"]);
    await pasteText(page, `${base}/missing.html`);
    await settledCards(page, ["Talk 1", "Talk 2", missingTitle()]);
    const overlaps = async () => {
      const rects = (await storedCards(page)).map((card) => card.rect);
      return rects.some((a, i) =>
        rects
          .slice(i + 1)
          .some((b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h),
      );
    };
    await expect.poll(overlaps).toBe(false);
    const failed = (await storedCards(page)).find((card) => card.estimate.kind === "failed")!;
    expect(failed.hours).toBe(1);
  });

  it("keeps a failure on the card, and makes notes of text and titles", async () => {
    const page = await openPage();
    await pasteText(page, `${base}/missing.html`);
    await pasteText(page, "# Reading plan\nThree short essays.");
    await pasteText(page, "Dune");
    const cards = await settledCards(page, [missingTitle(), "Dune", "Reading plan"]);
    const failed = cards.find((card) => card.type === "article")!;
    expect(failed.estimate).toEqual({ kind: "failed", reason: "The page answered HTTP 404" });
    const paths = await storedPaths(page);
    expect(paths).toEqual(expect.arrayContaining(["Notes/Reading plan.md", "Notes/Dune.md"]));
  });
});

describe("dropping", () => {
  it("makes link cards at the drop point", async () => {
    const page = await openPage();
    await drop(page, { x: 900, y: 300 }, { text: `${videoOne}\n${videoTwo}` });
    const cards = await settledCards(page, ["Talk 1", "Talk 2"]);
    expect(hoursOf(cards)).toEqual({ "Talk 1": 0.5, "Talk 2": 1.5 });
    // Right of the view's centre, where the drop was.
    for (const card of cards) expect(card.rect.x + card.rect.w / 2).toBeGreaterThan(0);
  });

  it("copies dropped files into the canvas, measures them, and tells of unknown types", async () => {
    const page = await openPage();
    await drop(
      page,
      { x: 640, y: 400 },
      {
        files: [
          { name: "reading_notes.txt", text: "word ".repeat(2380) },
          { name: "empty.md", text: "  " },
          { name: "photo.png", text: "not a card" },
        ],
      },
    );
    const cards = await settledCards(page, ["reading notes", "empty"]);
    const notes = cards.find((card) => card.title === "reading notes")!;
    expect(notes.hours).toBeCloseTo(2380 / 238 / 60, 6);
    expect(notes.source).toMatchObject({ kind: "file", assetPath: "Files/reading_notes.txt" });
    const empty = cards.find((card) => card.title === "empty")!;
    expect(empty.estimate).toEqual({ kind: "failed", reason: "The file is empty" });
    expect(await storedPaths(page)).toContain("Files/reading_notes.txt");
    // Told on screen by name, not only in the console.
    await expect
      .poll(() => page.locator(".notice-text").allInnerTexts())
      .toContain("1 file(s) of an unsupported type were skipped: photo.png");
  });
});

/** Waits until a card's text is open for writing and has the keyboard. */
async function writing(page: Page): Promise<void> {
  await expect
    .poll(() =>
      page.evaluate(() => document.activeElement?.closest(".near-card.is-writing") != null),
    )
    .toBe(true);
}

const row = (page: Page) => page.locator(".new-card-row");
const rowChoice = (page: Page, name: string) =>
  row(page).getByRole("button", { name, exact: true });

describe("the new-card row", () => {
  it("key N starts a card; a title typed into it fills the book search, and a pick sizes it", async () => {
    const page = await openPage();
    await page.mouse.click(640, 400);
    await page.keyboard.press("n");
    await expect.poll(() => row(page).isVisible()).toBe(true);
    await writing(page);
    await page.keyboard.type("Dune");
    await rowChoice(page, "Book").click();
    const field = page.locator(".picker-input");
    await expect(field.inputValue()).resolves.toBe("Dune");
    await expect.poll(() => page.locator(".pick-row").count(), { timeout: 5000 }).toBe(1);
    await expect(page.locator(".pick-aside").textContent()).resolves.toBe("Book · 25h");
    await field.press("Enter");
    const [card] = await settledCards(page, ["Dune"]);
    expect(card).toMatchObject({ title: "Dune", type: "book", hours: 25 });
    expect(card.source).toMatchObject({
      details: { kind: "book", synopsis: "Spice." },
      year: 1965,
    });
    await expect.poll(() => row(page).isVisible()).toBe(false);
  });

  it("a double-click on empty canvas starts a card there; finishing it blank takes it away", async () => {
    const page = await openPage();
    await page.mouse.dblclick(900, 250);
    await expect.poll(() => row(page).isVisible()).toBe(true);
    await expect.poll(async () => (await storedCards(page)).length).toBe(1);
    await rowChoice(page, "Finish (Esc)").click();
    await expect.poll(() => row(page).isVisible()).toBe(false);
    await expect.poll(async () => (await storedCards(page)).length).toBe(0);
    await expect(undoButton(page).isDisabled()).resolves.toBe(true);
  });

  it("the dock's key pressed twice writes one card, which an address turns into a link card", async () => {
    const page = await openPage();
    const newCard = page.locator(".dock").getByRole("button", { name: "New card (N)" });
    await newCard.click();
    await newCard.click();
    await expect.poll(async () => (await storedCards(page)).length).toBe(1);
    await writing(page);
    // A paste into the card is one change: the address as the card's first text.
    await page.keyboard.insertText(videoTwo);
    const [card] = await settledCards(page, ["Talk 2"]);
    expect(card).toMatchObject({ type: "video", hours: 1.5 });
  });

  it("a rectangle drawn in draw mode keeps its size when its text is finished", async () => {
    const page = await openPage();
    await page
      .locator(".dock")
      .getByRole("button", { name: /Drag on an empty area/ })
      .click();
    await page.mouse.move(500, 300);
    await page.mouse.down();
    await page.mouse.move(620, 380, { steps: 6 });
    await page.mouse.up();
    await expect.poll(() => row(page).isVisible()).toBe(true);
    await writing(page);
    await page.keyboard.type("Sketch of the garden\nwith many words");
    await rowChoice(page, "Finish (Esc)").click();
    await expect.poll(() => row(page).isVisible()).toBe(false);
    const [card] = await settledCards(page, ["Sketch of the garden"]);
    expect(card.rect.w * 40).toBeCloseTo(120, 0);
    expect(card.rect.h * 40).toBeCloseTo(80, 0);
    await expect(undoButton(page).getAttribute("aria-label")).resolves.toBe(
      "Undo adding “Sketch of the garden” (Ctrl+Z)",
    );
  });

  it("a card sized with its grip while it is written keeps that size when finished", async () => {
    const page = await openPage();
    await page.mouse.click(640, 400);
    await page.keyboard.press("n");
    await writing(page);
    const grip = page.getByRole("button", { name: "Resize the card" });
    await expect.poll(() => grip.isVisible()).toBe(true);
    const corner = (await grip.boundingBox())!;
    const card = (await page.locator(".near-card.is-writing").boundingBox())!;
    const from = { x: corner.x + corner.width / 2, y: corner.y + corner.height / 2 };
    // Twice the width at the same height: two hours.
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + card.width, from.y, { steps: 6 });
    await page.mouse.up();
    await expect.poll(async () => (await storedCards(page))[0]?.hours).toBeCloseTo(2, 1);
    const sized = (await storedCards(page))[0];
    // The writer keeps the keyboard through the resize.
    await writing(page);
    await page.keyboard.type("A short note");
    await page.keyboard.press("Escape");
    await expect.poll(() => row(page).isVisible()).toBe(false);
    await expect.poll(async () => (await storedCards(page))[0]?.title).toBe("A short note");
    const [kept] = await storedCards(page);
    expect(kept.hours).toBe(sized.hours);
    expect(kept.rect).toEqual(sized.rect);
    expect(kept.estimate).toEqual({ kind: "manual" });
  });

  it("the card menu's Look up re-points a failed card to a picked title", async () => {
    const page = await openPage();
    await page.mouse.move(640, 400);
    await pasteText(page, `${base}/missing.html`);
    await settledCards(page, [missingTitle()]);
    await page.mouse.click(640, 400, { button: "right" });
    await page.getByRole("menuitem", { name: "Look up" }).click();
    await expect
      .poll(() => page.locator(".new-card-heading").textContent())
      .toMatch(/^Replace “.+” with…$/);
    const field = page.locator(".picker-input");
    await field.fill("Dune");
    await expect.poll(() => page.locator(".pick-row").count(), { timeout: 5000 }).toBe(1);
    await page.locator(".pick-row").dispatchEvent("pointerdown");
    const [card] = await settledCards(page, ["Dune"]);
    expect(card).toMatchObject({ title: "Dune", type: "book", hours: 25 });
    await expect(undoButton(page).getAttribute("aria-label")).resolves.toMatch(/^Undo replacing/);
  });
});
