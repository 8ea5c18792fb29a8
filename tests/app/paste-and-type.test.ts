// Pasting, typing and copying in the real window as a quick user does it, with the real pointer,
// keyboard and X clipboard: a link pasted on a canvas made a moment ago, or into a new card,
// becomes one card whose page is fetched once; keys typed right after a card is drawn (or N
// pressed) are its text, whenever its writer opens, and also when a click ends the writing at
// once or a large paste keeps the page busy meanwhile; Ctrl+C with nothing to copy leaves the
// clipboard as it was.
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { useRunningApp, waitFor, xdotool, type AppSession } from "./harness";
import { offerOnClipboard, readClipboard, releaseClipboard } from "./xClipboard";

const articleWords = 1190;
const article = (title: string) => `<!doctype html><html><head><title>${title}</title></head>
<body><article><h1>${title}</h1><p>${"word ".repeat(articleWords)}</p></article></body></html>`;

interface Point {
  x: number;
  y: number;
}

interface StoredCard {
  title: string;
  estimate: { kind: string };
  source: { kind: string };
}

afterEach(releaseClipboard);

/** The page's calls a test of the real window makes: scripts, keys, clicks and places. */
function pageOf(session: AppSession) {
  const inPage = <T>(js: string) => session.app.evalIn<T>("main", js);
  const key = (...keys: string[]) => xdotool("key", "--window", session.window, ...keys);
  /** The centre of the first shown element under a selector (whose text is `text`, if given). */
  const centreOf = (selector: string, text?: string) =>
    waitFor(`${selector} ${text ?? ""} on screen`, () =>
      inPage<Point | null>(
        `const element = [...document.querySelectorAll(${JSON.stringify(selector)})]
           .find((item) => ${JSON.stringify(text ?? null)} === null || item.textContent.trim() === ${JSON.stringify(text ?? null)});
         if (!element || element.getClientRects().length === 0) return null;
         const r = element.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      ).then((point) => point ?? undefined),
    );
  const clickAt = async (point: Point) => {
    await session.app.movePointer(session.window, point);
    await session.app.click(point);
  };
  /** A spot of the stage well away from the corners' controls and the dock. */
  const emptySpot = () =>
    inPage<Point>(
      `const r = document.querySelector(".stage").getBoundingClientRect();
       return { x: Math.round(r.left + r.width * 0.3), y: Math.round(r.top + r.height * 0.35) };`,
    );
  return { inPage, key, centreOf, clickAt, emptySpot };
}

describe("Ctrl+C with nothing to copy in the real window", () => {
  // A window of its own: no field there has ever held the caret, which would take the copy.
  const session = useRunningApp({ xWindow: true });
  const { inPage, key, centreOf, clickAt, emptySpot } = pageOf(session);

  /**
   * Presses Ctrl+C and answers how the page saw the copy once its handlers had run: whether it
   * was stopped and what was selected, for the message of a failure.
   */
  async function copyKeyed(): Promise<string> {
    await inPage(
      `window.__pelloryTestCopy = null;
       window.addEventListener("copy", (event) => {
         const selection = document.getSelection();
         window.__pelloryTestCopy = JSON.stringify({
           stopped: event.defaultPrevented,
           selection: selection?.type,
           focus: document.activeElement?.className,
         });
       }, { once: true });
       return null;`,
    );
    await key("ctrl+c");
    return waitFor(
      "the page's copy",
      async () => (await inPage<string | null>("return window.__pelloryTestCopy")) ?? undefined,
    );
  }

  /**
   * What a paste in the page gets now, taken by a probe before the page's own handlers: it
   * reads the clipboard after everything the earlier keys did to it.
   */
  async function textAPasteGets(): Promise<string> {
    await inPage(
      `window.__pelloryTestPaste = null;
       window.addEventListener("paste", (event) => {
         event.stopImmediatePropagation();
         event.preventDefault();
         window.__pelloryTestPaste = event.clipboardData.getData("text/plain");
       }, { capture: true, once: true });
       return null;`,
    );
    await key("ctrl+v");
    return waitFor(
      "the probe's paste",
      async () => (await inPage<string | null>("return window.__pelloryTestPaste")) ?? undefined,
    );
  }

  test.each([
    ["on the canvas with nothing selected", false],
    ["in the Progress view", true],
  ])("Ctrl+C %s leaves the clipboard as it was", async (_, inProgressView) => {
    const kept = `https://example.com/copied-in-a-browser/${inProgressView ? "progress" : "canvas"}`;
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    // Each case clicks a spot of its own: two clicks on one spot in a moment are a double
    // click, which starts a card whose writer would take the keys.
    const spot = await emptySpot();
    await clickAt({ x: spot.x + (inProgressView ? 160 : 0), y: spot.y });
    if (inProgressView) {
      await clickAt(await centreOf(".title-bar-places button", "Progress"));
      await centreOf("section.progress");
    }
    await offerOnClipboard(kept);
    const copy = await copyKeyed();
    expect(await textAPasteGets(), `a paste after the copy ${copy}`).toBe(kept);
    expect(await readClipboard()).toBe(kept);
    if (inProgressView) await key("Escape");
  });
});

describe("quick pastes and new cards in the real window", () => {
  let server: http.Server;
  let base = "";
  /** The paths the fake site was asked for, in order. */
  const asked: string[] = [];

  beforeAll(async () => {
    server = http.createServer((req, res) => {
      const url = req.url ?? "/";
      asked.push(url);
      if (!url.startsWith("/article/")) return void res.writeHead(404).end();
      const title = decodeURIComponent(url.slice("/article/".length));
      res.writeHead(200, { "content-type": "text/html" }).end(article(title));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterAll(async () => {
    await new Promise((done) => server?.close(done));
  });

  const session = useRunningApp({ xWindow: true });
  const { inPage, key, centreOf, clickAt, emptySpot } = pageOf(session);
  const linkTo = (title: string) => `${base}/article/${encodeURIComponent(title)}`;
  const timesAsked = (title: string) =>
    asked.filter((url) => url === `/article/${encodeURIComponent(title)}`).length;

  const cardsFolder = (canvas: string) =>
    path.join(session.dataFolder, "canvases", canvas, ".pellory", "cards");

  async function storedCards(canvas: string): Promise<StoredCard[]> {
    const names = await readdir(cardsFolder(canvas)).catch(() => [] as string[]);
    return Promise.all(
      names.map(
        async (name) =>
          JSON.parse(await readFile(path.join(cardsFolder(canvas), name), "utf8")) as StoredCard,
      ),
    );
  }

  /** The canvas's cards once the article's card is measured and no card waits to be. */
  const cardsOnceMeasured = (canvas: string, title: string) =>
    waitFor(`the card of “${title}” measured`, async () => {
      const cards = await storedCards(canvas);
      const measured = cards.some(
        (card) => card.title === title && card.estimate.kind === "derived",
      );
      const pending = cards.some((card) => card.estimate.kind === "pending");
      return measured && !pending ? cards : undefined;
    });

  /** Makes a canvas through the canvas menu, typing its name, and waits until it is open. */
  async function newCanvas(name: string): Promise<void> {
    await xdotool("windowactivate", "--sync", session.window).catch(() => "");
    await clickAt(await centreOf(".switcher-button"));
    await clickAt(await centreOf(".switcher-row", "New canvas"));
    await waitFor(
      "the name field",
      async () =>
        (await inPage<boolean>(`return document.activeElement?.id === "switcher-name-field"`)) ||
        undefined,
    );
    await xdotool("type", "--delay", "40", name);
    await key("Return");
    await waitFor(`the canvas ${name} open`, async () =>
      (await inPage<string>(`return document.querySelector(".switcher-name").textContent`)) === name
        ? true
        : undefined,
    );
  }

  test("a link pasted after a click on a canvas made a moment ago becomes one card", async () => {
    await newCanvas("Fresh");
    await clickAt(await emptySpot());
    await offerOnClipboard(linkTo("Fresh Notes"));
    await key("ctrl+v");
    const cards = await cardsOnceMeasured("Fresh", "Fresh Notes");
    expect(cards.map((card) => card.title)).toEqual(["Fresh Notes"]);
    expect(timesAsked("Fresh Notes")).toBe(1);
  });

  const writerOpen = () =>
    waitFor(
      "the new card's writer",
      async () =>
        (await inPage<boolean>(`return document.activeElement?.closest(".near-writer") != null`)) ||
        undefined,
    );

  test.each([
    ["at once", false],
    ["once its writer is open", true],
  ])("N, then Ctrl+V of a link %s, makes one card fetched once", async (when, waitForWriter) => {
    const canvas = waitForWriter ? "Written link" : "Quick link";
    const title = `Pasted ${when}`;
    await newCanvas(canvas);
    await offerOnClipboard(linkTo(title));
    if (waitForWriter) {
      await key("n");
      await writerOpen();
      await key("ctrl+v");
    } else {
      await key("n", "ctrl+v");
    }
    const cards = await cardsOnceMeasured(canvas, title);
    expect(cards.map((card) => card.title)).toEqual([title]);
    expect(cards[0].source.kind).toBe("link");
    expect(timesAsked(title)).toBe(1);
  });

  /** Draws a card's rectangle in draw mode; the button goes up with nothing waited for after. */
  async function drawCard(): Promise<void> {
    await clickAt(await centreOf('.dock [aria-label^="Drag on an empty area"]'));
    const from = await emptySpot();
    await session.app.movePointer(session.window, from);
    await session.app.pointerSeen("pointerdown", from, () => xdotool("mousedown", "1"));
    for (let step = 1; step <= 4; step++) {
      const to = { x: from.x + step * 80, y: from.y + step * 50 };
      await session.app.pointerSeen("pointermove", to, () =>
        xdotool("mousemove", "--window", session.window, String(to.x), String(to.y)),
      );
    }
    await xdotool("mouseup", "1");
  }

  const typed = "Learn Spanish to A2";

  test.each([
    ["drawn", "Drawn", drawCard],
    ["made with N", "Keyed", () => key("n")],
  ])("a card %s and typed into at once gets every key", async (_, canvas, makeCard) => {
    await newCanvas(canvas);
    await makeCard();
    // No pause after the release or the key: a person starts typing at once.
    await xdotool("type", "--delay", "40", typed);
    await writerOpen();
    await key("Escape");
    const card = await waitFor(`the card titled “${typed}”`, async () => {
      const cards = await storedCards(canvas);
      return cards.find((stored) => stored.title === typed);
    });
    expect(card.source.kind).toBe("markdown");
    // No key made a card of its own or chose the arrow or label tool.
    expect((await storedCards(canvas)).length).toBe(1);
    expect(
      await inPage<boolean>(
        `const layer = document.querySelector(".world-layer");
         return layer.classList.contains("is-arrow-tool") || layer.classList.contains("is-label-tool");`,
      ),
    ).toBe(false);
  });

  test("N and a title typed right after a 4 MB paste are the title of one card, and reach no shortcut", async () => {
    // The paste's card lands (its text written) while the title is typed: it must not take the
    // selection, and the keys with it, from the card being written. A race lost now and then
    // shows within a few rounds.
    const big = ("# Big paste\n\n" + "word ".repeat(800_000)).slice(0, 4_000_000);
    const rounds = 3;
    const titles = Array.from(
      { length: rounds },
      (_, i) => `Quick notes on top of the pile for the week ahead ${i + 1}`,
    );
    await newCanvas("Busy");
    await offerOnClipboard(big);
    // Keys that reach the canvas rather than a card's text: they go to no text field.
    await inPage(
      `window.__pelloryCanvasKeys = [];
       window.addEventListener("keydown", (event) => {
         const target = event.target;
         const text = target instanceof HTMLElement &&
           (target.isContentEditable || target.tagName === "TEXTAREA");
         if (!text) window.__pelloryCanvasKeys.push(event.key);
       }, true);
       return null;`,
    );
    for (const title of titles) {
      await xdotool("key", "ctrl+v");
      await xdotool("key", "n", "type", "--delay", "10", "--args", "1", title);
      await writerOpen();
      await key("Escape");
      await waitFor(`the card titled “${title}”`, async () =>
        (await storedCards("Busy")).some((card) => card.title === title) ? true : undefined,
      );
    }
    const cards = await waitFor("every pasted card", async () => {
      const stored = await storedCards("Busy");
      const pasted = stored.filter((card) => card.title === "Big paste").length;
      return pasted === rounds ? stored : undefined;
    });
    expect(cards.map((card) => card.title).sort()).toEqual([
      ...Array(rounds).fill("Big paste"),
      ...titles,
    ]);
    expect(await inPage<string[]>("return window.__pelloryCanvasKeys")).toEqual(
      Array(rounds).fill(["Control", "v", "n"]).flat(),
    );
  });

  test("N, a few words and a click on an empty spot at once keep the words as the card's", async () => {
    // "i" opens the Index, "f" fits the view and "n" starts a card: shortcuts all, were they
    // to reach the canvas after the click.
    const words = "Buy milk often";
    await newCanvas("Clicked away");
    await session.app.movePointer(session.window, await emptySpot());
    // One run of xdotool: no pause between the key, the words and the click.
    await xdotool("key", "n", "type", "--delay", "20", "--args", "1", words, "click", "1");
    const card = await waitFor(`the card titled “${words}”`, async () => {
      const cards = await storedCards("Clicked away");
      return cards.find((stored) => stored.title === words);
    });
    expect(card.source.kind).toBe("markdown");
    expect((await storedCards("Clicked away")).map((stored) => stored.title)).toEqual([words]);
    expect(
      await inPage<boolean>(`return document.querySelector(".index-panel")?.hidden !== false`),
    ).toBe(true);
    expect(
      await inPage<boolean>(`return document.activeElement?.closest(".near-writer") == null`),
    ).toBe(true);
  });
});
