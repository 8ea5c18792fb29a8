// The PDF view in real Chromium with pdf.js: pages drawn near the view, the text layer,
// links, and a settled page turned into the card's progress through the card reader.
import { afterAll, describe, expect, it, onTestFinished } from "vitest";
import type { Page } from "playwright-core";
import { blankPage, useChromium } from "./harness";
import { pauseClock } from "./page-clock";
import { settleDelayMs } from "../../ui/src/model/constants";
import { idleWorkerMs } from "../../ui/src/documentProcess/pdfFile";
import { makePdf } from "../fixtures/documents";
import { bombBetweenPages } from "../fixtures/pdfBombs";
import { maxColumnPx, maxNearPages, pdfPageGapPx } from "../../ui/src/documents/pdfLayout";
import { maxPicturePixels, maxPictureSidePx } from "../../ui/src/documentProcess/protocol";
import { claimedPages, claimedPagesPdf, longPdf, strip, stripPdf } from "../fixtures/readerPdfs";

const served = useChromium();

afterAll(async () => {
  await shared?.close();
});

const tenPages = Buffer.from(makePdf({ pages: 10, sizes: { 2: [500, 500] } })).toString("base64");

interface Report {
  page: number;
  pages: number;
  atEnd: boolean;
  /** When it was reported, in page milliseconds. */
  at: number;
}

interface ViewLog {
  views: Report[];
  settles: Report[];
  links: string[];
  draws: number;
}

let shared: Page | undefined;

/**
 * The test page holding a fresh PDF view in a 700 × 500 scroller, opened at `startPage`. One
 * page serves every test, so that pdf.js and its worker load once.
 */
async function pageWithPdf(startPage: number, pdf = tenPages): Promise<Page> {
  if (shared === undefined) {
    shared = await blankPage(served.browser, served.site);
    // Runs at the real pace until a test stops it to step through a timer.
    await shared.clock.install();
  }
  const page = shared;
  // Kept as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async () => {
    await import("/src/styles/documents.css");
    const { PdfPageView } = await import("/src/documents/pdfPageView.ts");
    const { PdfDocument } = await import("/src/documents/pdfDocument.ts");
    const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
    window.view?.destroy();
    document.body.innerHTML = "";
    const scroller = document.createElement("div");
    scroller.style.cssText = "position:relative;width:700px;height:500px;overflow:auto";
    document.body.append(scroller);
    const log = { views: [], settles: [], links: [], draws: 0 };
    const opener = async (signal) => {
      const channel = await openDocumentChannel({ path: "doc.pdf", url }, "pdf");
      const doc = await PdfDocument.open(channel, signal);
      const draw = doc.draw.bind(doc);
      doc.draw = (...args) => { log.draws += 1; return draw(...args); };
      return doc;
    };
    const view = new PdfPageView(scroller, {
      onView: (p) => log.views.push({ ...p, at: performance.now() }),
      onSettle: (p) => log.settles.push({ ...p, at: performance.now() }),
      openLink: (a) => log.links.push(a),
    });
    scroller.append(view.element);
    const bytes = Uint8Array.from(atob("${pdf}"), (c) => c.charCodeAt(0));
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
    await view.load(opener, () => ${startPage});
    Object.assign(window, { view, log, scroller });
  })()`);
  return page;
}

/** One frame and then some, in page milliseconds. */
const frameMs = 20;

const viewLog = (page: Page) => page.evaluate(() => (window as never as { log: ViewLog }).log);

interface PlacedPage {
  page: number;
  /** The page's text, why it is not drawn, or null while it is not drawn. */
  shown: string | null;
  text: string;
  canvas: boolean;
  width: number;
  height: number;
  /** How far below the scroller's top the page's top lies on the screen, in px. */
  fromTop: number;
}

/** The pages that have a place in the view, in the page's order. */
const placedPages = (page: Page): Promise<PlacedPage[]> =>
  page.$$eval(".pdf-page", (slots) => {
    const scroller = (window as never as { scroller: HTMLElement }).scroller;
    const top = scroller.getBoundingClientRect().top;
    return slots.map((slot) => {
      const box = slot.getBoundingClientRect();
      const text = slot.querySelector(".pdf-text")?.textContent ?? "";
      return {
        page: Number((slot as HTMLElement).dataset.page),
        shown: slot.querySelector(".pdf-page-reason")
          ? `not drawn: ${slot.textContent}`
          : (slot.querySelector(".pdf-text span")?.textContent ?? null),
        text,
        canvas: slot.querySelector("canvas") !== null,
        width: box.width,
        height: box.height,
        fromTop: box.top - top,
      };
    });
  });
const withoutTimes = (reports: Report[]) => reports.map(({ at: _at, ...rest }) => rest);
const inView = (page: Page) =>
  page.evaluate(() =>
    (window as never as { view: { position(): Omit<Report, "at"> } }).view.position(),
  );

describe("PDF view", () => {
  it("opens at its start page and gives only the pages near the view a place, each drawn with its text", async () => {
    const page = await pageWithPdf(6);
    expect(await inView(page)).toEqual({ page: 6, pages: 10, atEnd: false });
    expect(withoutTimes((await viewLog(page)).views)).toEqual([
      { page: 6, pages: 10, atEnd: false },
    ]);
    await page.waitForFunction(() =>
      document.querySelector(".pdf-page[data-page='6'] .pdf-text span"),
    );
    const slots = await placedPages(page);
    expect(slots.find((slot) => slot.page === 6)!.text).toContain("Page 6");
    // A run of pages around the one read, in the column's order, and none far from it.
    const numbers = slots.map((slot) => slot.page);
    expect(numbers).toContain(6);
    expect(numbers).not.toContain(1);
    expect(numbers).toEqual(numbers.map((_, i) => numbers[0]! + i));
    // Each takes the shape of page 1 (612 × 792), its own drawn or not.
    for (const slot of slots) expect(slot.height / slot.width).toBeCloseTo(792 / 612, 2);
  });

  it("keeps the page read where it is when a page above it is drawn in a shape of its own", async () => {
    // Page 2 is square: placed in page 1's shape, it shrinks once drawn, above the view.
    const page = await pageWithPdf(3);
    await page.waitForFunction(() =>
      document.querySelector(".pdf-page[data-page='2'] canvas, .pdf-page[data-page='3'] canvas"),
    );
    await expect
      .poll(async () => {
        const slots = await placedPages(page);
        const second = slots.find((slot) => slot.page === 2)!;
        return second.height / second.width;
      })
      .toBeCloseTo(1, 2);
    const third = (await placedPages(page)).find((slot) => slot.page === 3)!;
    expect(third.fromTop).toBeCloseTo(pdfPageGapPx, 0);
    expect(await inView(page)).toEqual({ page: 3, pages: 10, atEnd: false });
  });

  it("shows why a page past its bound is not drawn in its place, and draws the pages beside it", async () => {
    const page = await pageWithPdf(1, Buffer.from(bombBetweenPages(100)).toString("base64"));
    const slots = async () =>
      Object.fromEntries((await placedPages(page)).map((slot) => [slot.page, slot.shown]));
    // The third page lies beyond the near margin of the first's view, and has no place.
    await expect.poll(slots, { timeout: 45_000 }).toEqual({
      1: "Page 1",
      2: "not drawn: This page unpacks to more than the 64 MB of content a page can be shown with",
    });
    await page.evaluate(() => {
      const scroller = (window as never as { scroller: HTMLElement }).scroller;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await expect.poll(async () => (await slots())[3]).toBe("Page 3");
  });

  it.each([
    ["3,000 pages", longPdf(3000)],
    ["3,000 pages of slivers 1,440 times as wide as they are tall", longPdf(3000, [14_400, 10])],
  ])(
    "opens a document of %s at its page, with places for only the pages near it",
    async (_, pdf) => {
      const page = await pageWithPdf(1500, Buffer.from(pdf).toString("base64"));
      // Page 1500 lies at the top of the view, and the page in view at its middle.
      const { page: read, pages } = await inView(page);
      expect(pages).toBe(3000);
      expect(read).toBeGreaterThanOrEqual(1500);
      const numbers = (await placedPages(page)).map((slot) => slot.page);
      expect(numbers).toContain(read);
      expect(numbers.length).toBeLessThanOrEqual(maxNearPages);
      expect(numbers).toEqual(numbers.map((_, i) => numbers[0]! + i));
      // Each page near the view is drawn, however thin: none is left blank.
      await expect
        .poll(async () => (await placedPages(page)).every((slot) => slot.canvas))
        .toBe(true);
      await page.evaluate(() => {
        const { view, scroller } = window as never as {
          view: { scrollToPage(n: number): void };
          scroller: HTMLElement;
        };
        view.scrollToPage(3000);
        scroller.scrollTop = scroller.scrollHeight;
      });
      expect(await inView(page)).toMatchObject({ pages: 3000, atEnd: true });
      expect((await inView(page)).page).toBeGreaterThan(2950);
    },
  );

  it("refuses a page tree claiming more pages than a document may have, in the document's process and the view", async () => {
    const page = await pageWithPdf(1);
    const pdf = Buffer.from(claimedPagesPdf()).toString("base64");
    const outcome = await page.evaluate(`(async () => {
      const { PdfPageView } = await import("/src/documents/pdfPageView.ts");
      const { PdfDocument } = await import("/src/documents/pdfDocument.ts");
      const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
      const bytes = Uint8Array.from(atob("${pdf}"), (c) => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], { type: "application/pdf" }));
      // The document's process answers the opening with why, before any page is read.
      const channel = await openDocumentChannel({ path: "doc.pdf", url }, "pdf");
      const asked = await channel.ask({ what: "info" }).then(() => "opened", (error) => error.message);
      channel.close();
      const scroller = document.createElement("div");
      const view = new PdfPageView(scroller, { onView() {}, onSettle() {}, openLink() {} });
      const open = async (signal) =>
        PdfDocument.open(await openDocumentChannel({ path: "doc.pdf", url }, "pdf"), signal);
      const loaded = await view
        .load(open, () => 1)
        .then(() => "opened", (error) => error.name + ": " + error.message);
      view.destroy();
      return { asked, loaded, places: view.element.querySelectorAll(".pdf-page").length };
    })()`);
    const why = `This PDF claims ${claimedPages.toLocaleString("en-US")} pages, more than the 50,000 a document can be shown with`;
    expect(outcome).toEqual({ asked: why, loaded: `PdfOpenError: ${why}`, places: 0 });
  });

  it("scrolls a column taller than a page can lay out by the wheel and keys a screen at a time", async () => {
    // Pages ten times a letter page's height: 27 million px at the test's width.
    const page = await pageWithPdf(
      2000,
      Buffer.from(longPdf(3000, [612, 7920])).toString("base64"),
    );
    const laidOut = await page.evaluate(() => {
      const scroller = (window as never as { scroller: HTMLElement }).scroller;
      return { scrollHeight: scroller.scrollHeight, viewPx: scroller.clientHeight };
    });
    expect(laidOut.scrollHeight).toBeLessThan(maxColumnPx + 100);
    const fromTop = async (n: number) =>
      (await placedPages(page)).find((slot) => slot.page === n)?.fromTop;
    expect(await inView(page)).toEqual({ page: 2000, pages: 3000, atEnd: false });
    expect(await fromTop(2000)).toBeCloseTo(pdfPageGapPx, 0);
    /** Sends the scroller an event, and waits for the frame that places the pages. */
    const send = (event: string) =>
      page.evaluate(`(async () => {
        window.scroller.dispatchEvent(${event});
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      })()`);
    const key = (name: string) =>
      send(`new KeyboardEvent("keydown", { key: "${name}", bubbles: true, cancelable: true })`);
    await key("PageDown");
    expect(await fromTop(2000)).toBeCloseTo(pdfPageGapPx - (laidOut.viewPx - 40), 0);
    await send(`new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true })`);
    expect(await fromTop(2000)).toBeCloseTo(pdfPageGapPx - (laidOut.viewPx - 40) - 100, 0);
    await key("ArrowUp");
    expect(await fromTop(2000)).toBeCloseTo(pdfPageGapPx - (laidOut.viewPx - 40) - 60, 0);
    await key("End");
    expect(await inView(page)).toEqual({ page: 3000, pages: 3000, atEnd: true });
    await expect.poll(async () => (await placedPages(page)).at(-1)?.canvas).toBe(true);
    await key("Home");
    expect(await inView(page)).toEqual({ page: 1, pages: 3000, atEnd: false });
    // The scroll bar still spans the whole document: its middle shows the middle pages.
    await page.evaluate(() => {
      const scroller = (window as never as { scroller: HTMLElement }).scroller;
      scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
    });
    await expect.poll(async () => (await inView(page)).page).toBeGreaterThan(1400);
    expect((await inView(page)).page).toBeLessThan(1600);
  });

  it("draws a page far taller than it is wide smaller, within a picture's pixels, its text where it lies", async () => {
    const page = await pageWithPdf(1, Buffer.from(stripPdf()).toString("base64"));
    await page.waitForFunction(() => document.querySelector(".pdf-page .pdf-text span"));
    const drawn = await page.$eval(".pdf-page", (slot) => {
      const canvas = slot.querySelector("canvas")!;
      const box = slot.getBoundingClientRect();
      const word = slot.querySelector(".pdf-text span")!.getBoundingClientRect();
      return {
        pixels: [canvas.width, canvas.height],
        shape: box.height / box.width,
        word: { top: word.top - box.top, height: word.height, text: slot.textContent },
      };
    });
    const [width, height] = drawn.pixels as [number, number];
    expect(height).toBeLessThanOrEqual(maxPictureSidePx);
    expect(width * height).toBeLessThanOrEqual(maxPicturePixels);
    expect(width).toBeGreaterThan(0);
    expect(drawn.shape).toBeCloseTo(strip.height / strip.width, 0);
    // The word is 2 of the page's 10 units tall, 4 below its top, in units of 75 points.
    const unitPx = drawn.word.height / 2;
    expect(drawn.word.text).toContain("Strip");
    expect(unitPx).toBeGreaterThan(30);
    expect(drawn.word.top).toBeLessThan(6 * unitPx);
  });

  it("reports a new page at once when it crosses the middle, and settles 1.5 s later", async () => {
    const page = await pageWithPdf(1);
    await pauseClock(page);
    onTestFinished(() => page.clock.resume());
    /** Scrolls the view as `move` says; the view looks where it stands at the next frame. */
    const scroll = async (move: string) => {
      await page.evaluate(`(() => {
        const { view, scroller } = window;
        (${move})(view, scroller);
        scroller.dispatchEvent(new Event("scroll"));
      })()`);
      await page.clock.runFor(frameMs);
    };
    // Scrolling within page 1 reports nothing new.
    await scroll("(view, scroller) => (scroller.scrollTop = 100)");
    expect((await viewLog(page)).views).toHaveLength(1);
    await scroll("(view) => view.scrollToPage(8)");
    expect(withoutTimes((await viewLog(page)).views)).toEqual([
      { page: 1, pages: 10, atEnd: false },
      { page: 8, pages: 10, atEnd: false },
    ]);
    await page.clock.runFor(settleDelayMs - 2 * frameMs);
    expect((await viewLog(page)).settles).toEqual([]);
    await page.clock.runFor(2 * frameMs);
    // Once settled it stays so: no other report follows.
    await page.clock.runFor(settleDelayMs);
    const { views, settles } = await viewLog(page);
    expect(views).toHaveLength(2);
    expect(withoutTimes(settles)).toEqual([{ page: 8, pages: 10, atEnd: false }]);
    expect(settles[0]!.at - views[1]!.at).toBeGreaterThanOrEqual(settleDelayMs - frameMs);
  });

  it("clamps the pages it scrolls to and knows the very end", async () => {
    const page = await pageWithPdf(4);
    const scrolled = await page.evaluate(async () => {
      const { view, scroller } = window as never as {
        view: { scrollToPage(n: number): void; position(): { page: number; atEnd: boolean } };
        scroller: HTMLElement;
      };
      view.scrollToPage(0);
      const first = scroller.scrollTop;
      view.scrollToPage(15);
      const last = view.position();
      scroller.scrollTop = scroller.scrollHeight;
      return { first, last, end: view.position() };
    });
    expect(scrolled.first).toBe(0);
    expect(scrolled.last).toEqual({ page: 10, pages: 10, atEnd: false });
    expect(scrolled.end).toEqual({ page: 10, pages: 10, atEnd: true });
  });

  it("follows links: addresses go outside, pages scroll, unsafe addresses get no anchor", async () => {
    const page = await pageWithPdf(1);
    await page.waitForFunction(() => document.querySelectorAll(".pdf-link").length >= 2);
    const anchors = await page.$$eval(".pdf-link", (links) =>
      links.map((link) => (link as HTMLAnchorElement).getAttribute("href")),
    );
    expect(anchors).toEqual(["https://example.org/", null]);
    await page.click(".pdf-link[href]");
    expect((await viewLog(page)).links).toEqual(["https://example.org/"]);
    expect(page.url()).toBe(served.site.url + "/blank");
    await page.click(".pdf-link:not([href])");
    await page.waitForFunction(
      () =>
        (window as never as { view: { position(): { page: number } } }).view.position().page === 3,
    );
  });

  it("draws the near pages again once, 150 ms after the last width change", async () => {
    const page = await pageWithPdf(1);
    // Every drawing started so far has landed with its text, so the count stands still.
    await page.waitForFunction(() => {
      const { log } = window as never as { log: ViewLog };
      return log.draws > 0 && document.querySelectorAll(".pdf-page .pdf-text").length === log.draws;
    });
    await pauseClock(page);
    onTestFinished(() => page.clock.resume());
    const before = await page.evaluate(() => ({
      draws: (window as never as { log: ViewLog }).log.draws,
      near: document.querySelectorAll(".pdf-page canvas").length,
    }));
    /** Sets the scroller's width and waits until the view has been told of its new size. */
    const widen = (width: number) =>
      page.evaluate(async (width) => {
        const { scroller } = window as never as { scroller: HTMLElement };
        scroller.style.width = `${width}px`;
        // Size observers are told in the order they were made, so the view's hears first.
        await new Promise<void>((told) =>
          new ResizeObserver((_, observer) => {
            observer.disconnect();
            told();
          }).observe(document.querySelector(".pdf-view")!),
        );
      }, width);
    const draws = async () => (await viewLog(page)).draws;
    await widen(650);
    await page.clock.runFor(60);
    await widen(600);
    await page.clock.runFor(140);
    expect(await draws()).toBe(before.draws);
    await page.clock.runFor(10);
    expect(await draws()).toBe(before.draws + before.near);
    await page.clock.runFor(1000);
    expect(await draws()).toBe(before.draws + before.near);
  });

  it("stops a document's opening when the view is closed, ending the worker it was stuck in", async () => {
    const page = await pageWithPdf(1);
    const outcome = await page.evaluate(`(async () => {
      const { PdfPageView } = await import("/src/documents/pdfPageView.ts");
      const { PdfDocument } = await import("/src/documents/pdfDocument.ts");
      const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
      const { rendererWorker } = await import("/src/import/pdf/pdfjs.ts");
      const worker = rendererWorker();
      // A broken index of many objects keeps the worker scanning for seconds, in one go.
      let text = "%PDF-1.4\\n";
      for (let n = 1; n <= 900000; n++) text += n + " 0 obj\\nnull\\nendobj\\n";
      text += "startxref\\n999999999\\n%%EOF\\n";
      const url = URL.createObjectURL(new Blob([text], { type: "application/pdf" }));
      const view = new PdfPageView(document.createElement("div"), {
        onView() {}, onSettle() {}, openLink() {},
      });
      // Closed once the worker has all the document, and reads it.
      const loaded = new Promise((done) => {
        const hear = (event) => {
          if (event.data?.action !== "DataLoaded") return;
          worker.port.removeEventListener("message", hear);
          done();
        };
        worker.port.addEventListener("message", hear);
      });
      const open = async (signal) =>
        PdfDocument.open(await openDocumentChannel({ path: "doc.pdf", url }, "pdf"), signal);
      const loading = view.load(open, () => 1).then(() => "opened", (error) => error.name);
      await loaded;
      view.destroy();
      return { loading: await loading, ended: worker.destroyed, next: rendererWorker() !== worker };
    })()`);
    expect(outcome).toEqual({ loading: "AbortError", ended: true, next: true });
    // The next document opens in the new worker.
    await pageWithPdf(2);
    expect(await inView(page)).toEqual({ page: 2, pages: 10, atEnd: false });
  });

  it("ends the renderer's worker a few seconds after its last document closes, not while one is open", async () => {
    const page = await pageWithPdf(1);
    await pauseClock(page);
    onTestFinished(() => page.clock.resume());
    const worker = () =>
      page.evaluate(`(async () => {
        const { rendererWorker } = await import("/src/import/pdf/pdfjs.ts");
        window.worker ??= rendererWorker();
        return { ended: window.worker.destroyed, same: rendererWorker() === window.worker };
      })()`);
    const close = () =>
      page.evaluate(() => (window as never as { view: { destroy(): void } }).view.destroy());
    expect(await worker()).toEqual({ ended: false, same: true });
    await close();
    await page.clock.runFor(idleWorkerMs - 100);
    expect(await worker()).toEqual({ ended: false, same: true });
    await page.clock.runFor(200);
    expect(await worker()).toMatchObject({ ended: true });
    // The next document starts a new worker, which the open document keeps however long.
    await page.evaluate(() => delete (window as never as { worker?: unknown }).worker);
    await pageWithPdf(2);
    expect(await inView(page)).toEqual({ page: 2, pages: 10, atEnd: false });
    await page.clock.runFor(idleWorkerMs * 3);
    expect(await worker()).toEqual({ ended: false, same: true });
  });
});
