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
const withoutTimes = (reports: Report[]) => reports.map(({ at: _at, ...rest }) => rest);
const inView = (page: Page) =>
  page.evaluate(() => (window as never as { view: { position(): unknown } }).view.position());

describe("PDF view", () => {
  it("opens at its start page and draws only the pages near the view, each with its text", async () => {
    const page = await pageWithPdf(6);
    expect(await inView(page)).toEqual({ page: 6, pages: 10, atEnd: false });
    expect(withoutTimes((await viewLog(page)).views)).toEqual([
      { page: 6, pages: 10, atEnd: false },
    ]);
    await page.waitForFunction(() =>
      document.querySelectorAll(".pdf-page")[5]?.querySelector(".pdf-text span"),
    );
    const pages = await page.$$eval(".pdf-page", (slots) =>
      slots.map((slot) => ({
        canvas: slot.querySelector("canvas") !== null,
        text: slot.querySelector(".pdf-text")?.textContent ?? "",
        aspect: (slot as HTMLElement).style.aspectRatio,
      })),
    );
    expect(pages[5]!.text).toContain("Page 6");
    // Pages far from the view stay empty placeholders of page 1's shape, whatever their own.
    expect(pages.filter((slot) => slot.canvas).length).toBeLessThan(10);
    expect(pages[0]!.canvas).toBe(false);
    expect(parseFloat(pages[1]!.aspect)).toBeCloseTo(612 / 792, 5);
  });

  it("shows why a page past its bound is not drawn in its place, and draws the pages beside it", async () => {
    const page = await pageWithPdf(1, Buffer.from(bombBetweenPages(100)).toString("base64"));
    const slots = () =>
      page.$$eval(".pdf-page", (all) =>
        all.map((slot) =>
          slot.querySelector(".pdf-page-reason")
            ? `not drawn: ${slot.textContent}`
            : (slot.querySelector(".pdf-text span")?.textContent ?? null),
        ),
      );
    // The third page lies beyond the near margin of the first's view.
    await expect
      .poll(slots, { timeout: 45_000 })
      .toEqual([
        "Page 1",
        "not drawn: This page unpacks to more than the 64 MB of content a page can be shown with",
        null,
      ]);
    await page.evaluate(() => {
      const scroller = (window as never as { scroller: HTMLElement }).scroller;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await expect.poll(async () => (await slots())[2]).toBe("Page 3");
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
