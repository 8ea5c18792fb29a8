// A book's pictures in the book view, in real Chromium over books read by the app's document
// sessions: every showing of a picture shares its one address, is laid out at the picture's
// size before it is loaded, and is loaded only as it comes near the view, in a scroll and in
// pages alike.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { blankPage, useChromium } from "./harness";
import { illustratedEpub, solidPng } from "../fixtures/bookArchives";

const served = useChromium();
let shared: Page | undefined;

afterAll(async () => {
  await shared?.close();
});

const encode = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");
const words = "The tide came in over the flats and the boats lifted one by one.";
/** Sixty showings of one picture of 600 × 400, each in a paragraph of its own between words. */
const book = encode(
  illustratedEpub(
    [
      Array.from(
        { length: 60 },
        (_, i) => `<p>${words} ${i}</p><p><img src="Images/p.png" alt="p"/></p>`,
      ).join(""),
    ],
    { "p.png": solidPng(600, 400) },
  ),
);

/** The test page with a book view over the book in a 700 × 500 scroller, opened at its start. */
async function openBook(mode: "scroll" | "pages"): Promise<Page> {
  shared ??= await blankPage(served.browser, served.site);
  const page = shared;
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/markdown.css");
    await import("/src/styles/documents.css");
    const { BookView } = await import("/src/documents/bookView.ts");
    const { RemoteBook } = await import("/src/documents/remoteBook.ts");
    const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
    window.view?.destroy();
    document.body.innerHTML = "";
    const scroller = document.createElement("div");
    scroller.style.cssText = "position:relative;width:700px;height:500px;overflow:auto;font-size:16px";
    document.body.append(scroller);
    const bytes = Uint8Array.from(atob("${book}"), (c) => c.charCodeAt(0));
    const url = URL.createObjectURL(new Blob([bytes]));
    const book = await RemoteBook.open(await openDocumentChannel({ path: "b.epub", url }, "epub"));
    const hooks = { onView() {}, onSettle() {}, openLink() {}, onReturnChange() {} };
    const view = new BookView(scroller, book, hooks, "${mode}");
    scroller.append(view.element);
    await view.open(0);
    Object.assign(window, { view, scroller });
  })()`);
  return page;
}

interface Shown {
  sources: string[];
  /** Each showing's box, as "width×height". */
  boxes: string[];
  /** How many showings have loaded their picture. */
  loaded: number;
}

const shown = (page: Page) =>
  page.evaluate((): Shown => {
    const images = [...document.querySelectorAll<HTMLImageElement>(".book-chapter img")];
    return {
      sources: [...new Set(images.map((image) => image.src))],
      boxes: images.map((image) => {
        const box = image.getBoundingClientRect();
        return `${Math.round(box.width)}×${Math.round(box.height)}`;
      }),
      loaded: images.filter((image) => image.complete && image.naturalWidth > 0).length,
    };
  });

describe("a book's pictures in the view", () => {
  it.each(["scroll", "pages"] as const)(
    "in %s, shares one address, lays every showing out at its size, loads only those near",
    async (mode) => {
      const page = await openBook(mode);
      await expect.poll(async () => (await shown(page)).loaded).toBeGreaterThan(0);
      const { sources, boxes, loaded } = await shown(page);
      expect(boxes).toHaveLength(60);
      expect(sources).toHaveLength(1);
      expect(sources[0]).toMatch(/^blob:/);
      // Loaded or not, a showing takes the picture's place: 600 × 400 at most, as wide as the
      // text allows and, in pages, as high as a page does.
      expect(new Set(boxes).size).toBe(1);
      const [width, height] = boxes[0]!.split("×").map(Number);
      expect(width! / height!).toBeCloseTo(1.5, 1);
      expect(width).toBeGreaterThan(200);
      expect(loaded).toBeLessThan(20);
    },
  );
});
