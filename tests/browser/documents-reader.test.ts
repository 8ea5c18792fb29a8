// Documents in the card reader in real Chromium, over the real canvas controller: a PDF
// card opens at its progress, a settled page becomes one progress line and leaving the
// document one undo step; a book's contents and reading mode; a protected book's message; why
// a PDF could not be opened.
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import type { Page } from "playwright-core";
import { blankPage, useChromium } from "./harness";
import { pauseClock } from "./page-clock";
import { settleDelayMs } from "../../ui/src/model/constants";
import { pdfPageGapPx } from "../../ui/src/documents/pdfLayout";
import { makeEpub, makePdf, paragraphs } from "../fixtures/documents";
import { deeplyWrappedEpub, nestedEpub } from "../fixtures/hostileFiles";
import { bookTooDeepText } from "../../ui/src/import/epub/book";
import { maxMarkupDepth } from "../../ui/src/import/epub/markup";
import { damagedPdf, paddedObjectStreamPdf, passwordPdf } from "../fixtures/hostilePdfs";

const served = useChromium();
let shared: Page | undefined;

afterAll(async () => {
  await shared?.close();
});

const encode = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");
const pdf = encode(makePdf({ pages: 10 }));
const book = encode(
  makeEpub({
    chapters: [
      { title: "Opening", paragraphs: paragraphs(10, 40, "Opening") },
      { title: "Middle", paragraphs: paragraphs(10, 40, "Middle") },
    ],
  }),
);
const lockedBook = encode(
  makeEpub({ chapters: [{ title: "One", paragraphs: paragraphs(3, 20) }], locked: true }),
);

interface CardSetup {
  type: "pdf" | "epub";
  bytes: string;
  progress: number;
  bookView?: "scroll" | "pages";
}

/** The test page with a fresh controller holding one file card and a reader opened on it. */
async function openInReader({
  type,
  bytes,
  progress,
  bookView = "scroll",
}: CardSetup): Promise<Page> {
  if (shared === undefined) {
    shared = await blankPage(served.browser, served.site);
    // Runs at the real pace until a test stops it to step through the settle timer.
    await shared.clock.install();
  }
  const page = shared;
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/index.css");
    const { startTheme } = await import("/src/theme/theme.ts");
    await startTheme();
    const { testController } = await import("/src/canvas/controllerTesting.ts");
    const { CardReader } = await import("/src/reader/cardReader.ts");
    const { createReaderDocuments } = await import("/src/documents/readerDocuments.ts");
    const { makeCard } = await import("/src/model/testCards.ts");
    const { createScene } = await import("/src/model/scene.ts");
    const { defaultRates } = await import("/src/model/rates.ts");
    window.reader?.close();
    document.body.innerHTML = "";
    const stage = document.createElement("div");
    stage.style.cssText = "position:relative;width:1000px;height:700px";
    document.body.append(stage);
    const { controller, events } = testController();
    const card = makeCard({
      id: "doc",
      title: "The document",
      type: "${type}" === "pdf" ? "document" : "book",
      progress: ${progress},
      estimate: { kind: "derived", basis: { measure: "pages", count: 10 } },
      source: { kind: "file", type: "${type}", originalName: "doc.${type}", assetPath: "Files/doc.${type}" },
    });
    controller.loadScene(createScene([card], []));
    const bytes = Uint8Array.from(atob("${bytes}"), (c) => c.charCodeAt(0));
    const url = URL.createObjectURL(new Blob([bytes]));
    controller.content.setFileServer(async () => url);
    controller.content.setDocumentServer(async (path) => ({ url, dataPath: path }));
    const settings = { bookView: "${bookView}" };
    const reader = new CardReader(stage, controller, {
      coverBytes: async () => undefined,
      rates: () => defaultRates,
      openWithSystem: () => undefined,
      openAttachment: () => undefined,
      bookView: () => settings.bookView,
      setBookView: (mode) => (settings.bookView = mode),
      closed: () => undefined,
    });
    reader.useDocuments(createReaderDocuments);
    reader.open("doc", "read");
    Object.assign(window, { reader, controller, events, settings });
  })()`);
  return page;
}

const progressLines = (page: Page) =>
  page.evaluate(() =>
    (window as never as { events: unknown[][] }).events
      .filter((event) => event[0] === "progress")
      .map((event) => (event[1] as { fill: number }).fill),
  );
const pageLine = (page: Page) => page.textContent(".reader-page-line");

/**
 * Stops the page's clock for the rest of the test (it runs again after it), and scrolls the
 * reader to `top` (a function of the page's slots), ending once the scroll has been handled.
 */
async function scrollStill(page: Page, top: string): Promise<void> {
  await pauseClock(page);
  onTestFinished(() => page.clock.resume());
  await page.evaluate(`(async () => {
    const scroller = document.querySelector(".reader-scroll");
    // Where page n's top lies in the scroller's content, by offsets, which the reader's opening
    // zoom leaves alone: only the pages near the view have a place, and this PDF's pages are
    // all of one shape.
    const slot = document.querySelector(".pdf-page");
    let pagesTop = 0;
    for (let node = slot.offsetParent; node !== scroller.offsetParent; node = node.offsetParent) {
      pagesTop += node.offsetTop;
    }
    pagesTop -= scroller.offsetTop;
    const topOf = (n) =>
      pagesTop + slot.offsetTop + (n - Number(slot.dataset.page)) * (slot.offsetHeight + ${pdfPageGapPx});
    const scrolled = new Promise((done) => scroller.addEventListener("scroll", done, { once: true }));
    scroller.scrollTop = (${top})(topOf, scroller);
    await scrolled;
  })()`);
  // The view looks where it stands at the next frame.
  await page.clock.runFor(frameMs);
}

/** One frame and then some, in page milliseconds. */
const frameMs = 20;

describe("documents in the card reader", () => {
  it("turns a settled PDF page into one progress line, and the reading into one undo step", async () => {
    const page = await openInReader({ type: "pdf", bytes: pdf, progress: 0.5 });
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "p. 6 of 10",
    );
    await page.evaluate(() => {
      (window as never as { view: Element }).view = document.querySelector(".pdf-view")!;
    });
    await scrollStill(page, "(topOf) => topOf(8) + 20");
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "p. 8 of 10",
    );
    await page.clock.runFor(settleDelayMs - 2 * frameMs);
    expect(await progressLines(page)).toEqual([]);
    await page.clock.runFor(2 * frameMs);
    await expect.poll(() => progressLines(page)).toEqual([0.7]);
    await page.clock.runFor(settleDelayMs);
    expect(await progressLines(page)).toEqual([0.7]);
    await page.clock.resume();
    // Leaving the document page for the main page records the reading as one step.
    await page.click(".reader-more");
    await page.click("text=Progress and notes");
    const after = await page.evaluate(() => {
      const { controller } = window as never as {
        controller: {
          steps: { undoLabel?: string };
          scene: { cards: Map<string, { progress: number }> };
        };
      };
      return {
        label: controller.steps.undoLabel,
        progress: controller.scene.cards.get("doc")!.progress,
      };
    });
    expect(after).toEqual({ label: expect.stringContaining("progress"), progress: 0.7 });
    // The reading-speed menu and "More" share the sizing block: opening one closes the other.
    await page.click(".reader-hours-key");
    expect(await page.isVisible(".reader-hours-menu .reader-sizing")).toBe(true);
    // From the keyboard, so that no press outside the menu closes it first.
    await page.focus(".reader-more");
    await page.keyboard.press("Enter");
    expect(await page.isHidden(".reader-hours-menu")).toBe(true);
    expect(await page.isVisible(".reader-menu .reader-sizing")).toBe(true);
    await page.click(".reader-hours-key");
    expect(await page.isVisible(".reader-hours-menu .reader-sizing")).toBe(true);
    expect(await page.getAttribute(".reader-more", "aria-pressed")).not.toBe("true");
    // Coming back shows the same view at the same page, without loading it again.
    await page.click(".reader-back");
    expect(await pageLine(page)).toBe("p. 8 of 10");
    expect(
      await page.evaluate(
        () => document.querySelector(".pdf-view") === (window as never as { view: Element }).view,
      ),
    ).toBe(true);
  });

  it("keeps a PDF page read just before the reader closed, as its place had not settled yet", async () => {
    const page = await openInReader({ type: "pdf", bytes: pdf, progress: 0.5 });
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "p. 6 of 10",
    );
    await scrollStill(page, "(topOf) => topOf(8) + 20");
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "p. 8 of 10",
    );
    await page.evaluate(() => (window as never as { reader: { close(): void } }).reader.close());
    expect(await progressLines(page)).toEqual([0.7]);
    await page.clock.runFor(2 * settleDelayMs);
    expect(await progressLines(page)).toEqual([0.7]);
  });

  it("keeps a book's pages turned just before the reader closed, and opens there again", async () => {
    const page = await openInReader({ type: "epub", bytes: book, progress: 0, bookView: "pages" });
    await page.waitForSelector(".reader-book.is-paged .book-view.is-paged .book-strip");
    await page.waitForFunction(() =>
      document.querySelector(".reader-page-line")?.textContent?.endsWith(" · 0%"),
    );
    await pauseClock(page);
    onTestFinished(() => page.clock.resume());
    const turned = await page.evaluate(() => {
      const { reader } = window as never as { reader: { turnPage(d: number): boolean } };
      reader.turnPage(1);
      reader.turnPage(1);
      return document.querySelector(".reader-page-line")?.textContent;
    });
    expect(turned).not.toMatch(/ · 0%$/);
    await page.evaluate(() => (window as never as { reader: { close(): void } }).reader.close());
    const lines = await progressLines(page);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toBeGreaterThan(0);
    await page.clock.runFor(2 * settleDelayMs);
    expect(await progressLines(page)).toHaveLength(1);
    await page.clock.resume();
    await page.evaluate(() =>
      (window as never as { reader: { open(id: string, how: string): void } }).reader.open(
        "doc",
        "read",
      ),
    );
    await page.waitForFunction(
      (line) => document.querySelector(".reader-page-line")?.textContent === line,
      turned,
    );
  });

  it("opens a done card's PDF at page 1 and reports nothing while it is read", async () => {
    const page = await openInReader({ type: "pdf", bytes: pdf, progress: 1 });
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "p. 1 of 10",
    );
    await scrollStill(page, "(_, scroller) => scroller.scrollHeight");
    await page.clock.runFor(2 * settleDelayMs);
    expect(await progressLines(page)).toEqual([]);
  });

  it("reads a book with its contents and reading mode, and reports where the reader settled", async () => {
    const page = await openInReader({ type: "epub", bytes: book, progress: 0 });
    // The report that shows this line ends the opening, which takes the place as read so far.
    await page.waitForFunction(
      () => document.querySelector(".reader-page-line")?.textContent === "Opening · 0%",
    );
    expect(await page.isVisible(".reader-tools")).toBe(true);
    await page.click('.reader-tools [aria-label="Table of contents"]');
    const items = await page.$$eval(".reader-contents-item", (buttons) =>
      buttons.map((button) => ({
        title: button.textContent,
        current: button.classList.contains("is-current"),
      })),
    );
    expect(items).toEqual([
      { title: "Opening", current: true },
      { title: "Part of Opening", current: false },
      { title: "Middle", current: false },
    ]);
    await page.click(".reader-contents-item >> text=Middle");
    expect(await page.isHidden(".reader-contents")).toBe(true);
    await page.waitForFunction(() =>
      document.querySelector(".reader-page-line")?.textContent?.startsWith("Middle · "),
    );
    // Stopping the clock fires the settle timer, if it has not fired yet; no other may follow.
    await pauseClock(page);
    onTestFinished(() => page.clock.resume());
    await page.clock.runFor(2 * settleDelayMs);
    await expect.poll(() => progressLines(page)).toHaveLength(1);
    const lines = await progressLines(page);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toBeCloseTo(0.5, 1);
    await page.clock.resume();
    await page.click('[title="Read in pages, side by side when space allows"]');
    expect(
      await page.evaluate(
        () => (window as never as { settings: { bookView: string } }).settings.bookView,
      ),
    ).toBe("pages");
    await page.waitForSelector(".reader-book.is-paged .book-view.is-paged .book-strip");
    expect(
      await page.evaluate(() =>
        (window as never as { reader: { turnPage(d: number): boolean } }).reader.turnPage(1),
      ),
    ).toBe(true);
  });

  it.each([
    [
      "a protected book",
      lockedBook,
      "This EPUB is protected by DRM. Open it in an app authorized to read it.",
    ],
    ["a book nested 100,000 deep", encode(nestedEpub(100_000)), `${bookTooDeepText}.`],
  ])("shows the reason of %s with a full stop", async (_, bytes, reason) => {
    const page = await openInReader({ type: "epub", bytes, progress: 0 });
    await page.waitForSelector(".reader-document .md-empty");
    expect(await page.textContent(".reader-document .md-empty")).toBe(reason);
    expect(await page.isVisible(".reader-tools")).toBe(false);
    expect(await page.locator(".book-view").count()).toBe(0);
  });

  it("shows a book nested as deep as it reads, each level wrapped as much as it can be", async () => {
    const bytes = encode(deeplyWrappedEpub(maxMarkupDepth - 3));
    const page = await openInReader({ type: "epub", bytes, progress: 0 });
    await page.waitForFunction(() =>
      document.querySelector(".reader-page-line")?.textContent?.endsWith("0%"),
    );
    expect(await page.textContent(".book-view")).toContain("deep words");
  });

  it.each([
    [
      "is locked with a password",
      passwordPdf(),
      "This PDF is locked with a password, which Pellory can't ask for.",
    ],
    ["is damaged", damagedPdf(), "This PDF is damaged, and Pellory can't read it."],
    [
      "keeps its page tree past 200 MB of an object stream",
      paddedObjectStreamPdf(200),
      "This PDF holds a stream outside its pages that unpacks to more than the 128 MB such a stream can be shown with.",
    ],
  ])("says why a PDF that %s is not shown", async (_, bytes, reason) => {
    const page = await openInReader({ type: "pdf", bytes: encode(bytes), progress: 0 });
    await page.waitForSelector(".reader-document .md-empty", { timeout: 30_000 });
    expect(await page.textContent(".reader-document .md-empty")).toBe(reason);
  });
});
