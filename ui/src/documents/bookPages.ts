// One chapter laid out in pages: the chapter flows into columns of the page area's height,
// each column a page, and the strip of columns moves sideways one spread at a time.
import type { MountedChapter } from "./bookChapters";
import {
  pageCountOf,
  spansOf,
  spreadCountOf,
  spreadOfPage,
  spreadOfWords,
  wordsAtSpread,
  type PageSpan,
} from "./pageSpans";

/** Narrowest page area, in px, that shows two pages side by side. */
export const twoPageMinWidthPx = 780;

/** Gap between two pages, in px (the strip's column gap). */
export const pageGapPx = 64;

/** How the strip moves to another spread. */
const turnTransition = "transform 0.22s cubic-bezier(.2, 0, 0, 1)";

export class BookPages {
  readonly element = document.createElement("div");
  readonly strip = document.createElement("div");
  chapter: MountedChapter | null = null;
  spans: PageSpan[] = [];
  perSpread = 1;
  pagePitchPx = 0;
  pageCount = 1;
  shown = 0;

  constructor(readonly rightToLeft: boolean) {
    this.element.className = "book-pages";
    this.strip.className = "book-strip";
    this.element.append(this.strip);
  }

  get spreadCount(): number {
    return spreadCountOf(this.pageCount, this.perSpread);
  }

  show(chapter: MountedChapter): void {
    this.chapter = chapter;
    this.strip.replaceChildren(chapter.element);
  }

  /** Takes the chapter out of the strip and answers it. */
  release(): MountedChapter | null {
    const chapter = this.chapter;
    this.chapter = null;
    this.strip.replaceChildren();
    return chapter;
  }

  /** Lays the chapter out in the page area; false while there is no chapter or no area yet. */
  layout(): boolean {
    const chapter = this.chapter;
    const width = this.element.clientWidth;
    const height = this.element.clientHeight;
    if (chapter === null || width === 0 || height === 0) return false;
    this.perSpread = width >= twoPageMinWidthPx ? 2 : 1;
    this.element.classList.toggle("is-two", this.perSpread === 2);
    this.strip.style.columnCount = String(this.perSpread);
    this.strip.style.columnGap = `${pageGapPx}px`;
    this.strip.style.setProperty("--page-height", `${height}px`);
    const pageWidth = (width - pageGapPx * (this.perSpread - 1)) / this.perSpread;
    this.pagePitchPx = pageWidth + pageGapPx;
    this.spans = spansOf(chapter.blocks.map((block) => this.pagesOf(block)));
    this.pageCount = pageCountOf(this.spans);
    this.go(this.shown, false);
    return true;
  }

  go(spread: number, animate: boolean): void {
    this.shown = Math.min(Math.max(spread, 0), this.spreadCount - 1);
    const reduced = matchMedia("(prefers-reduced-motion: reduce)").matches;
    this.strip.style.transition = animate && !reduced ? turnTransition : "none";
    const shift = this.shown * this.perSpread * this.pagePitchPx;
    this.strip.style.transform = `translateX(${this.rightToLeft ? shift : -shift}px)`;
  }

  spreadOfWords(words: number): number {
    return spreadOfWords(this.layoutFacts(), words);
  }

  wordsAtSpread(spread: number): number {
    return wordsAtSpread(this.layoutFacts(), spread);
  }

  /** The spread that shows the element's first page. */
  elementSpread(element: HTMLElement): number {
    return spreadOfPage(this.firstPageOf(element), this.perSpread);
  }

  /** Whether the element's first page is not after the shown spread's last page. */
  reached(element: HTMLElement): boolean {
    return this.firstPageOf(element) <= (this.shown + 1) * this.perSpread - 1;
  }

  private layoutFacts() {
    const chapter = this.chapter;
    return {
      blockStarts: chapter?.blockStarts ?? [],
      words: chapter?.words ?? 0,
      spans: this.spans,
      perSpread: this.perSpread,
    };
  }

  private firstPageOf(element: HTMLElement): number {
    const pages = this.pagesOf(element);
    return pages.length === 0 ? 0 : Math.min(...pages);
  }

  /** The pages the element's layout boxes fall on, measured from the strip's leading edge. */
  private pagesOf(element: HTMLElement): number[] {
    const strip = this.strip.getBoundingClientRect();
    const scale = this.strip.offsetWidth > 0 ? strip.width / this.strip.offsetWidth : 1;
    const pitch = this.pagePitchPx * scale;
    if (!(pitch > 0)) return [];
    const pages: number[] = [];
    for (const box of element.getClientRects()) {
      if (box.width === 0 && box.height === 0) continue;
      const offset = this.rightToLeft ? strip.right - box.right : box.left - strip.left;
      pages.push(Math.round(offset / pitch));
    }
    return pages;
  }
}
