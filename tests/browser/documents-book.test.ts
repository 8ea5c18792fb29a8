// The book view in real Chromium over a generated EPUB opened by the app's EPUB reader:
// places kept by words in a scroll and in pages, contents entries, notes and the way back.
import { afterAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { blankPage, useChromium } from "./harness";
import { makeEpub, paragraphs, type EpubChapter } from "../fixtures/documents";
import { settleDelayMs } from "../../ui/src/model/constants";

const served = useChromium();
let shared: Page | undefined;

afterAll(async () => {
  await shared?.close();
});

// An empty chapter inside the book and another, unlisted, at its end.
const chapters: EpubChapter[] = [
  { title: "Opening", paragraphs: paragraphs(14, 40, "Opening") },
  { title: "Blank", paragraphs: [], listed: false },
  { title: "Middle", paragraphs: paragraphs(14, 40, "Middle") },
  { title: "Closing", paragraphs: paragraphs(8, 40, "Closing") },
  { title: "Afterword", paragraphs: [], listed: false },
];
const encode = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");
const book = encode(makeEpub({ chapters }));
const hebrewBook = encode(makeEpub({ chapters, language: "he-IL" }));
const headingBook = encode(makeEpub({ chapters, headingEntries: true }));

interface Place {
  chapter: number;
  words: number;
}
interface Position {
  place: Place;
  fraction: number;
  atEnd: boolean;
  entry: number;
}
interface BookLog {
  views: Position[];
  settles: (Position & { at: number })[];
  returns: boolean[];
  links: string[];
}
interface ViewHandle {
  position(): Position;
  turnPage(direction: 1 | -1): boolean;
  setMode(mode: string): void;
  goToEntry(index: number): void;
  goBack(): void;
  totalWords: number;
}

/** The test page with a fresh book view in an 800 × 500 scroller, opened at the fraction. */
async function openBook(fraction: number, mode: "scroll" | "pages", bytes = book): Promise<Page> {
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
    scroller.style.cssText = "position:relative;width:800px;height:500px;overflow:auto;font-size:16px";
    document.body.append(scroller);
    const log = { views: [], settles: [], returns: [], links: [] };
    const bytes = Uint8Array.from(atob("${bytes}"), (c) => c.charCodeAt(0));
    const url = URL.createObjectURL(new Blob([bytes]));
    const book = await RemoteBook.open(await openDocumentChannel({ path: "b.epub", url }, "epub"));
    const view = new BookView(scroller, book, {
      onView: (p) => log.views.push(p),
      onSettle: (p) => log.settles.push({ ...p, at: performance.now() }),
      openLink: (a) => log.links.push(a),
      onReturnChange: (r) => log.returns.push(r),
    }, "${mode}");
    scroller.append(view.element);
    await view.open(${fraction});
    Object.assign(window, { view, log, scroller });
  })()`);
  return page;
}

function inPage<T>(page: Page, run: (view: ViewHandle, scroller: HTMLElement) => T) {
  return page.evaluate(`(${run.toString()})(window.view, window.scroller)`) as Promise<Awaited<T>>;
}

const bookLog = (page: Page) => page.evaluate(() => (window as never as { log: BookLog }).log);
/**
 * Runs a move of the view and waits until it has shown the place it moved to: every place it
 * shows, it reports as a view.
 */
async function moved(page: Page, move: () => Promise<unknown>): Promise<void> {
  const before = (await bookLog(page)).views.length;
  await move();
  await expect.poll(async () => (await bookLog(page)).views.length).toBeGreaterThan(before);
}

describe("book view in a scroll", () => {
  it("opens at 0 at the very top and at 1 at the end of the last chapter with words", async () => {
    let page = await openBook(0, "scroll");
    expect(await inPage(page, (view, scroller) => [scroller.scrollTop, view.position()])).toEqual([
      0,
      { place: { chapter: 0, words: 0 }, fraction: 0, atEnd: false, entry: 0 },
    ]);
    page = await openBook(1, "scroll");
    const end = await inPage(page, (view) => view.position());
    expect(end.atEnd).toBe(true);
    expect(end.fraction).toBe(1);
    expect(end.place.chapter).toBeGreaterThanOrEqual(3);
  });

  it("goes to contents entries, nested ones by their anchor, and names the entry read", async () => {
    const page = await openBook(0, "scroll");
    await moved(page, () => inPage(page, (view) => view.goToEntry(2)));
    expect(await inPage(page, (view) => view.position())).toMatchObject({
      place: { chapter: 2, words: 0 },
      entry: 2,
    });
    await moved(page, () => inPage(page, (view) => view.goToEntry(1)));
    const nested = await inPage(page, (view, scroller) => {
      const anchor = document.querySelector<HTMLElement>('[data-anchors~="c1-p3"]')!;
      const top = anchor.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      return { top, position: view.position() };
    });
    expect(nested.top).toBeCloseTo(16, 0);
    expect(nested.position.entry).toBe(1);
    expect(nested.position.place.chapter).toBe(0);
  });

  it("names the chapter jumped to when its entry points at the heading on top of it", async () => {
    const page = await openBook(0, "scroll", headingBook);
    // Closing first, so that Middle is in the page above it when it is jumped to.
    await moved(page, () => inPage(page, (view) => view.goToEntry(3)));
    expect(await inPage(page, (view) => view.position())).toMatchObject({
      place: { chapter: 3, words: 0 },
      entry: 3,
    });
    await moved(page, () => inPage(page, (view) => view.goToEntry(2)));
    const jumped = await inPage(page, (view, scroller) => {
      const heading = document.querySelector<HTMLElement>('[data-anchors~="c3-title"]')!;
      const top = heading.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      return { top, position: view.position() };
    });
    expect(jumped.position).toMatchObject({ place: { chapter: 2, words: 0 }, entry: 2 });
    expect(jumped.top).toBeGreaterThanOrEqual(0);
    expect(jumped.top).toBeLessThanOrEqual(16);
  });

  it("follows a note into another chapter and comes back the way it came", async () => {
    const page = await openBook(0, "scroll");
    await moved(page, () => page.click("text=See the note"));
    const atNote = await inPage(page, (view, scroller) => {
      const note = document.querySelector<HTMLElement>('[data-anchors~="note"]')!;
      return {
        top: note.getBoundingClientRect().top - scroller.getBoundingClientRect().top,
        chapter: view.position().place.chapter,
      };
    });
    expect(atNote.chapter).toBe(3);
    expect(atNote.top).toBeCloseTo(16, 0);
    expect((await bookLog(page)).returns).toEqual([true]);
    await moved(page, () => inPage(page, (view) => view.goBack()));
    expect(await inPage(page, (view) => view.position().place)).toEqual({ chapter: 0, words: 0 });
    expect((await bookLog(page)).returns).toEqual([true, false]);
  });

  it("opens again at a place in a chapter's last screen, not where that chapter's end would stop the view", async () => {
    let page = await openBook(0, "scroll");
    // Near the end of the first chapter the view mounts the next, and can scroll into its last screen.
    const chapterEnd = () =>
      inPage(page, () => {
        const first = document.querySelector<HTMLElement>(".book-chapter")!;
        return first.offsetTop + first.offsetHeight;
      });
    const end = await chapterEnd();
    await inPage(page, (_, scroller) => void (scroller.scrollTop = 1e9));
    await expect.poll(() => page.locator(".book-chapter").count()).toBeGreaterThan(1);
    const read = await page.evaluate(
      async (top) => {
        const { view, scroller } = window as never as { view: ViewHandle; scroller: HTMLElement };
        scroller.scrollTop = top;
        return { top: scroller.scrollTop, position: view.position() };
      },
      end - 500 / 3,
    );
    expect(read.position.place.chapter).toBe(0);
    page = await openBook(read.position.fraction, "scroll");
    const opened = await inPage(page, (view, scroller) => ({
      top: scroller.scrollTop,
      place: view.position().place,
    }));
    expect(opened.place).toEqual(read.position.place);
    expect(Math.abs(opened.top - read.top)).toBeLessThanOrEqual(1);
  });

  it.each([
    ["Opening", "Middle", "with a chapter without text between them", 0],
    ["Middle", "Closing", "side by side", 0.45],
  ])(
    "opens again in %s's last screen when the view's top was past its last words, before %s (%s)",
    async (chapter, next, _, at) => {
      let page = await openBook(at, "scroll");
      const hasText = (label: string) =>
        page.locator(".book-chapter", { hasText: `${label} 1 ` }).count();
      await inPage(page, (_, scroller) => void (scroller.scrollTop = 1e9));
      await expect.poll(() => hasText(next)).toBe(1);
      // The reading line, 1 px below the view's top, put in the middle of the space between the
      // chapter's last words and the next chapter's first; measured and moved at once, as
      // chapters mounted above meanwhile would move both.
      const read = await page.evaluate(
        ([label, after]) => {
          const { view, scroller } = window as never as { view: ViewHandle; scroller: HTMLElement };
          const chapters = [...document.querySelectorAll<HTMLElement>(".book-chapter")];
          const of = (text: string) => chapters.find((c) => c.textContent!.includes(`${text} 1 `))!;
          const from = of(label!).offsetTop + of(label!).offsetHeight;
          const to = of(after!).offsetTop;
          scroller.scrollTop = Math.round((from + to) / 2) - 1;
          return { gap: to - from, intoGap: scroller.scrollTop - from, position: view.position() };
        },
        [chapter, next],
      );
      expect(read.gap).toBeGreaterThan(8);
      page = await openBook(read.position.fraction, "scroll");
      // Measured at once: chapters mounted above since move the view and the chapter alike.
      const opened = await page.evaluate((label) => {
        const { view, scroller } = window as never as { view: ViewHandle; scroller: HTMLElement };
        const chapters = [...document.querySelectorAll<HTMLElement>(".book-chapter")];
        const read = chapters.find((c) => c.textContent!.includes(`${label} 1 `))!;
        const end = read.offsetTop + read.offsetHeight;
        return { intoGap: scroller.scrollTop - end, place: view.position().place };
      }, chapter);
      expect(opened.place).toEqual(read.position.place);
      // On the chapter's last screen, at its last words, not at the next chapter's first.
      expect(opened.intoGap).toBeGreaterThanOrEqual(-1);
      expect(opened.intoGap).toBeLessThanOrEqual(read.intoGap);
      expect(await hasText(chapter)).toBe(1);
    },
  );

  it("reports a view only when the entry, percent or end changes, and settles once", async () => {
    const page = await openBook(0, "scroll");
    // Each step waits for its scroll event and the frame after it, where the view reports.
    const lastScrollAt = await page.evaluate(async () => {
      const scroller = (window as never as { scroller: HTMLElement }).scroller;
      const frame = () => new Promise((done) => requestAnimationFrame(done));
      let at = 0;
      for (let step = 0; step < 6; step++) {
        const scrolled = new Promise((done) =>
          scroller.addEventListener("scroll", done, { once: true }),
        );
        scroller.scrollTop += 40;
        at = performance.now();
        await scrolled;
        await frame();
        await frame();
      }
      return at;
    });
    await expect.poll(async () => (await bookLog(page)).settles.length).toBeGreaterThan(0);
    const { views, settles } = await bookLog(page);
    const keys = views.map((v) => `${v.entry}:${Math.floor(v.fraction * 100)}:${v.atEnd}`);
    expect(new Set(keys).size).toBe(keys.length);
    expect(settles).toHaveLength(1);
    // Settled once, after the last step: a settle left over from an earlier step comes sooner.
    expect(settles[0]!.at).toBeGreaterThanOrEqual(lastScrollAt + settleDelayMs);
    expect(settles[0]!.place.words).toBeGreaterThan(0);
  });
});

describe("book view in pages", () => {
  it("skips a chapter without text when turning either way, and turns back to the last spread", async () => {
    const page = await openBook(0, "pages");
    const turned = await inPage(page, async (view) => {
      const seen: Place[] = [];
      const log = (window as never as { log: BookLog }).log;
      const frame = () => new Promise((done) => requestAnimationFrame(done));
      for (let turn = 0; turn < 40 && view.position().place.chapter === 0; turn++) {
        // Every turn shows a new place, which the view reports once it is shown.
        const before = log.views.length;
        view.turnPage(1);
        while (log.views.length === before) await frame();
        seen.push(view.position().place);
      }
      return seen;
    });
    const arrived = turned.at(-1)!;
    expect(arrived).toEqual({ chapter: 2, words: 0 });
    const lastOfFirst = turned.at(-2)!;
    expect(lastOfFirst.chapter).toBe(0);
    await moved(page, () => inPage(page, (view) => view.turnPage(-1)));
    expect(await inPage(page, (view) => view.position().place)).toEqual(lastOfFirst);
  });

  it("keeps the reader in the same block when switching between scroll and pages", async () => {
    const page = await openBook(0.5, "scroll");
    const before = await inPage(page, (view) => view.position().place);
    await moved(page, () => inPage(page, (view) => view.setMode("pages")));
    const paged = await inPage(page, (view) => view.position().place);
    expect(paged.chapter).toBe(before.chapter);
    // Within one page of the place: a 500 px page holds well under 200 words.
    expect(Math.abs(paged.words - before.words)).toBeLessThan(200);
    await moved(page, () => inPage(page, (view) => view.setMode("scroll")));
    const back = await inPage(page, (view) => view.position().place);
    expect(back.chapter).toBe(before.chapter);
    expect(Math.abs(back.words - paged.words)).toBeLessThan(45);
  });

  it("moves the strip of a right-to-left book to the right and swaps the turn arrows", async () => {
    const page = await openBook(0, "pages", hebrewBook);
    await moved(page, () => inPage(page, (view) => view.turnPage(1)));
    const shown = await inPage(page, () => {
      const strip = document.querySelector<HTMLElement>(".book-strip")!;
      const previous = document.querySelector(".book-turn.is-previous svg")!.innerHTML;
      const next = document.querySelector(".book-turn.is-next svg")!.innerHTML;
      return { transform: strip.style.transform, previous, next };
    });
    expect(shown.transform).toMatch(/^translateX\(\d+(\.\d+)?px\)$/);
    expect(shown.transform).not.toBe("translateX(0px)");
    expect(shown.previous).not.toBe(shown.next);
    const { previous: ltrPrevious } = await (async () => {
      const ltr = await openBook(0, "pages");
      return inPage(ltr, () => ({
        previous: document.querySelector(".book-turn.is-previous svg")!.innerHTML,
      }));
    })();
    expect(shown.next).toBe(ltrPrevious);
  });
});
