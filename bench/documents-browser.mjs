// Reading documents in headless Chromium: the time to the first drawn page of a generated
// 300-page PDF and to the first shown chapter of a generated EPUB of about 1 MB, and the time
// of a page turn in each (a PDF page scrolled into view and drawn; a book spread in pages,
// within a chapter and into the next). Prints the median and the slowest of the runs. Then the
// view of a long PDF (50,000 pages, over a stand-in document that draws each page at once):
// the time it takes to open at its middle page, the page's longest task meanwhile, the frames
// of a scroll through it (150 px a frame), median and slowest, and the pages given a place.
// Run after `npm run build`: node bench/documents-browser.mjs [--quick] [--runs=5] [--pages=300]
//   [--kb=1000 (of the zipped book)] [--long=50000 (pages of the long PDF)]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { launchChromium, serveSources } from "./browser.mjs";
import { option } from "./options.mjs";

const root = path.resolve(fileURLToPath(new URL("..", import.meta.url)));
const { module: fixtures } = await runnerImport(path.join(root, "tests/fixtures/documents.ts"));
const runs = option("runs", 5, 1);
const pages = option("pages", 300, 12);
const bookKb = option("kb", 1000, 60);
const longPages = option("long", 50_000, 3_000);
/** Frames of the scroll through the long PDF, and how far each moves it. */
const scrollFrames = 120;
const scrollStepPx = 150;
/** Pages turned to in the PDF, from a third of the way in, where none has been drawn yet. */
const pageTurns = 4;
/** The book turns from its middle into the next chapter, so it needs a few. */
const fewestChapters = 3;

/** A book of varied words (so that it does not shrink to nothing when zipped) of about `bytes` zipped. */
function bookOfSize(bytes) {
  const vocabulary =
    "river stone light quiet morning garden letter window harbour field shadow ember lantern orchard meadow willow sparrow thunder velvet cinder marble copper hollow".split(
      " ",
    );
  let seed = 7;
  const word = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return vocabulary[seed % vocabulary.length];
  };
  const paragraph = () => Array.from({ length: 90 }, word).join(" ") + ".";
  const chapters = [];
  let made;
  for (let size = 0; size < bytes || chapters.length < fewestChapters; size = made.length) {
    chapters.push({
      title: `Chapter ${chapters.length + 1}`,
      paragraphs: Array.from({ length: 60 }, paragraph),
    });
    made = fixtures.makeEpub({ chapters });
  }
  return made;
}

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const line = (label, times) =>
  console.log(
    `  ${label.padEnd(34)} ${median(times).toFixed(1)} ms / ${Math.max(...times).toFixed(1)} ms`,
  );

const setup = `
  window.nextFrame = () => new Promise((done) => requestAnimationFrame(() => done()));
  window.waitFor = async (probe) => { for (;;) { const found = probe(); if (found) return found; await new Promise((done) => setTimeout(done, 2)); } };
  window.bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  window.freshScroller = () => {
    document.body.innerHTML = "";
    const scroller = document.createElement("div");
    scroller.style.cssText = "position:relative;width:900px;height:700px;overflow:auto;font-size:17px";
    document.body.append(scroller);
    return scroller;
  };
`;

function pdfScript(base64, runs) {
  return `(async () => {
    ${setup}
    await import("/src/styles/documents.css");
    const { PdfPageView } = await import("/src/documents/pdfPageView.ts");
    const { PdfDocument } = await import("/src/documents/pdfDocument.ts");
    const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
    const url = URL.createObjectURL(new Blob([bytesOf("${base64}")], { type: "application/pdf" }));
    const hooks = { onView() {}, onSettle() {}, openLink() {} };
    // Only the pages near the view have a place, each named by its number.
    const drawn = (n) => document.querySelector(\`.pdf-page[data-page="\${n}"] .pdf-text\`);
    const opened = [], first = [], turns = [];
    for (let run = 0; run < ${runs}; run++) {
      const scroller = freshScroller();
      const view = new PdfPageView(scroller, hooks);
      scroller.append(view.element);
      let start = performance.now();
      const open = async (signal) =>
        PdfDocument.open(await openDocumentChannel({ path: "doc.pdf", url }, "pdf"), signal);
      await view.load(open, () => 1);
      opened.push(performance.now() - start);
      await waitFor(() => drawn(1));
      first.push(performance.now() - start);
      const from = ${Math.floor(pages / 3)};
      for (let page = from; page < from + ${pageTurns}; page++) {
        start = performance.now();
        view.scrollToPage(page);
        await waitFor(() => drawn(page));
        turns.push(performance.now() - start);
      }
      view.destroy();
    }
    return { opened, first, turns };
  })()`;
}

/**
 * The long PDF's view over a stand-in for its document that answers every page at once with a
 * small picture: inside the app the pages are drawn in a process of their own, and what is
 * timed here is the window's own work.
 */
function longPdfScript(pages) {
  return `(async () => {
    ${setup}
    await import("/src/styles/documents.css");
    const { PdfPageView } = await import("/src/documents/pdfPageView.ts");
    const source = {
      pageCount: ${pages},
      pageSize: async () => ({ widthPt: 612, heightPt: 792 }),
      draw(n, canvas) {
        canvas.width = 61;
        canvas.height = 79;
        canvas.getContext("2d").fillRect(0, 0, 61, 79);
        return { done: Promise.resolve({ widthPt: 612, heightPt: 792 }), cancel() {} };
      },
      layText: async () => undefined,
      links: async () => [],
      close() {},
    };
    const scroller = freshScroller();
    const view = new PdfPageView(scroller, { onView() {}, onSettle() {}, openLink() {} });
    scroller.append(view.element);
    let longest = 0;
    const tasks = new PerformanceObserver((list) => {
      for (const task of list.getEntries()) longest = Math.max(longest, task.duration);
    });
    tasks.observe({ type: "longtask" });
    const start = performance.now();
    await view.load(async () => source, (count) => Math.ceil(count / 2));
    await nextFrame();
    const shown = performance.now() - start;
    const frames = [];
    let last = performance.now();
    for (let frame = 0; frame < ${scrollFrames}; frame++) {
      scroller.scrollTop += ${scrollStepPx};
      await nextFrame();
      const now = performance.now();
      frames.push(now - last);
      last = now;
    }
    // A long task is told once it has ended.
    await new Promise((done) => setTimeout(done, 100));
    tasks.disconnect();
    const places = scroller.querySelectorAll(".pdf-page").length;
    view.destroy();
    return { shown, longest, places, frames };
  })()`;
}

function bookScript(base64, runs) {
  return `(async () => {
    ${setup}
    await import("/src/styles/markdown.css");
    await import("/src/styles/documents.css");
    const { BookView } = await import("/src/documents/bookView.ts");
    const { RemoteBook } = await import("/src/documents/remoteBook.ts");
    const { openDocumentChannel } = await import("/src/documents/documentChannel.ts");
    const url = URL.createObjectURL(new Blob([bytesOf("${base64}")]));
    const hooks = { onView() {}, onSettle() {}, openLink() {}, onReturnChange() {} };
    const first = [], turns = [], chapterTurns = [];
    for (let run = 0; run < ${runs}; run++) {
      const scroller = freshScroller();
      let start = performance.now();
      const book = await RemoteBook.open(await openDocumentChannel({ path: "b.epub", url }, "epub"));
      const view = new BookView(scroller, book, hooks, "pages");
      scroller.append(view.element);
      await view.open(0.5);
      await nextFrame();
      first.push(performance.now() - start);
      const chapter = () => view.position().place.chapter;
      const startChapter = chapter();
      for (let turn = 0; turn < 200 && chapter() === startChapter; turn++) {
        start = performance.now();
        view.turnPage(1);
        if (chapter() !== startChapter) {
          break;
        }
        await nextFrame();
        turns.push(performance.now() - start);
      }
      // The turn that left the chapter lays out the next one.
      await waitFor(() => chapter() !== startChapter);
      await nextFrame();
      chapterTurns.push(performance.now() - start);
      view.destroy();
    }
    return { first, turns, chapterTurns };
  })()`;
}

const site = await serveSources(import.meta.url);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.route(site.url + "/blank", (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><html><body></body></html>" }),
  );
  await page.goto(site.url + "/blank");
  const pdf = fixtures.makePdf({ pages, lines: 30 });
  const book = bookOfSize(bookKb * 1000);
  console.log("documents in Chromium (median / slowest of %d runs)", runs);
  const pdfTimes = await page.evaluate(pdfScript(Buffer.from(pdf).toString("base64"), runs));
  line(`PDF, ${pages} pages (${(pdf.length / 1000).toFixed(0)} KB): opened`, pdfTimes.opened);
  line("PDF: first page drawn", pdfTimes.first);
  line("PDF: page scrolled to and drawn", pdfTimes.turns);
  const bookTimes = await page.evaluate(bookScript(Buffer.from(book).toString("base64"), runs));
  line(`EPUB (${(book.length / 1000).toFixed(0)} KB): first spread`, bookTimes.first);
  line("EPUB: page turn within a chapter", bookTimes.turns);
  line("EPUB: page turn into the next chapter", bookTimes.chapterTurns);
  const longTimes = await page.evaluate(longPdfScript(longPages));
  line(`PDF of ${longPages.toLocaleString("en-US")} pages: view opened`, [longTimes.shown]);
  line("long PDF: longest task meanwhile", [longTimes.longest]);
  line(`long PDF: a frame of scrolling (${scrollStepPx} px)`, longTimes.frames);
  console.log(`  long PDF: pages with a place after the scroll  ${longTimes.places}`);
} finally {
  await browser.close();
  await site.close();
}
