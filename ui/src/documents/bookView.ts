// The book view: an opened book as reflowed text in the reader's own typography, either as
// one long scroll of the chapters near the reading place or as pages of one chapter side by
// side. Its place is a chapter and a number of words, so it survives layout and mode changes.
import { createIcon } from "../model/icons";
import { mountAheadScreens, settleDelayMs } from "../model/constants";
import type { BookView as BookViewMode } from "../model/settings";
import { keepFocusOnPress } from "../controls/keyButton";
import { parseBookLink } from "../import/markdown/bookLinks";
import { buildChapter, releasePictures, type MountedChapter } from "./bookChapters";
import { BookPages } from "./bookPages";
import {
  chapterSizes,
  fractionOfPlace,
  lastAtOrBelow,
  placeOfFraction,
  type BookPlace,
  type BookPosition,
  type ChapterSizes,
} from "./bookPlaces";
import type { BookSource } from "./bookSource";
import { lastIndexAtOrBelow, offsetWithin } from "./offsets";

/** Chapters kept in the page in scroll mode. */
export const maxMountedChapters = 7;
/** Space left above an element scrolled to, in px. */
export const anchorMarginPx = 16;
/** Distance from the bottom that counts as the end in scroll mode, in px. */
export const endTolerancePx = 2;
/** Depth of the reading line in the view, for the entry being read. */
export const entryLineFraction = 0.3;
/** Wheel events further apart than this start a new gesture, in ms. */
export const wheelGestureGapMs = 140;
/** Within one wheel gesture, at most one page turn per this interval, in ms. */
export const wheelTurnIntervalMs = 650;

export interface BookViewHooks {
  onView(position: BookPosition): void;
  onSettle(position: BookPosition): void;
  openLink(address: string): void;
  onReturnChange(canReturn: boolean): void;
}

interface EntryTarget {
  /** The entry's chapter index, -1 when its path is not a chapter. */
  chapter: number;
  fragment?: string;
}

/** A page-turn button that leaves the keyboard focus where it was. */
export function makeTurnButton(label: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "book-turn";
  button.title = label;
  button.setAttribute("aria-label", label);
  keepFocusOnPress(button);
  return button;
}

export class BookView {
  readonly element = document.createElement("div");
  private mode: BookViewMode;
  private sizes: ChapterSizes = { starts: [], total: 0 };
  private mounted: MountedChapter[] = [];
  private readonly entries: EntryTarget[];
  private readonly sizer: ResizeObserver;
  private widthPx = 0;
  private heightPx = 0;
  private last: BookPlace = { chapter: 0, words: 0 };
  private cameFrom: BookPlace | undefined;
  private shown = "";
  private turn = 0;
  private extending = false;
  private frame = 0;
  private settling: ReturnType<typeof setTimeout> | undefined;
  private destroyed = false;
  private pages: BookPages | null = null;
  private readonly previousKey = makeTurnButton("Previous page");
  private readonly nextKey = makeTurnButton("Next page");
  private fetching = false;
  private lastWheelAt = -Infinity;
  private lastWheelTurnAt = -Infinity;
  private readonly onScroll = () => {
    if (this.frame !== 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.mode !== "scroll" || Math.abs(this.element.clientWidth - this.widthPx) >= 1) return;
      this.report();
      void this.extend();
    });
  };
  private readonly onWheel = (event: WheelEvent) => this.wheel(event);

  constructor(
    private readonly scroller: HTMLElement,
    private readonly book: BookSource,
    private readonly hooks: BookViewHooks,
    mode: BookViewMode,
  ) {
    this.mode = mode;
    this.element.dir = book.package.direction;
    const rtl = this.rightToLeft;
    this.previousKey.classList.add("is-previous");
    this.previousKey.append(createIcon(rtl ? "right" : "left"));
    this.previousKey.addEventListener("click", () => this.turnPage(-1));
    this.nextKey.classList.add("is-next");
    this.nextKey.append(createIcon(rtl ? "left" : "right"));
    this.nextKey.addEventListener("click", () => this.turnPage(1));
    this.element.addEventListener("wheel", this.onWheel, { passive: false });
    this.arrange();
    this.entries = book.package.toc.map((entry) => ({
      chapter: book.locate(entry.path, entry.fragment) ?? -1,
      fragment: entry.fragment,
    }));
    this.sizer = new ResizeObserver((records) => {
      const box = records.at(-1)?.contentRect;
      if (box !== undefined) this.resized(box.width, box.height);
    });
    this.sizer.observe(this.element);
    this.scroller.addEventListener("scroll", this.onScroll, { passive: true });
  }

  get totalWords(): number {
    return this.sizes.total;
  }

  get viewMode(): BookViewMode {
    return this.mode;
  }

  get rightToLeft(): boolean {
    return this.book.package.direction === "rtl";
  }

  private get chapterCount(): number {
    return this.sizes.starts.length;
  }

  /** Measures every chapter and shows the place of the fraction. */
  async open(fraction: number): Promise<void> {
    if (this.destroyed) return;
    this.sizes = chapterSizes([...this.book.chapterWords()]);
    await this.show(placeOfFraction(this.sizes, fraction));
  }

  position(): BookPosition {
    const shownSomething = this.pages?.chapter != null || this.mounted.length > 0;
    const place = shownSomething ? this.placeOnView() : this.last;
    const atEnd = shownSomething && this.atEnd();
    return {
      place,
      fraction: fractionOfPlace(this.sizes, place, atEnd),
      atEnd,
      entry: this.entryOnView(place),
    };
  }

  setMode(mode: BookViewMode): void {
    if (mode === this.mode) return;
    const shownSomething = this.pages?.chapter != null || this.mounted.length > 0;
    const place = shownSomething ? this.placeOnView() : this.last;
    this.turn += 1;
    this.pause();
    this.releaseAll();
    this.mode = mode;
    this.arrange();
    void this.show(place);
  }

  /** Turns a spread in pages mode; false in scroll mode, so that the reader can scroll instead. */
  turnPage(direction: 1 | -1): boolean {
    const pages = this.pages;
    if (this.mode !== "pages" || pages === null) return false;
    const chapter = pages.chapter;
    if (chapter === null || this.fetching) return true;
    const target = pages.shown + direction;
    if (target >= 0 && target < pages.spreadCount) {
      pages.go(target, true);
      this.report();
    } else if (direction > 0 && chapter.index + 1 < this.chapterCount) {
      void this.showPages({ chapter: chapter.index + 1, words: 0 }, undefined, 1);
    } else if (direction < 0 && chapter.index > 0) {
      void this.showPages({ chapter: chapter.index - 1, words: 0 }, undefined, -1);
    }
    return true;
  }

  goToEntry(index: number): void {
    const entry = this.entries[index];
    if (entry === undefined || entry.chapter < 0) return;
    void this.show({ chapter: entry.chapter, words: 0 }, entry.fragment);
  }

  goBack(): void {
    const place = this.cameFrom;
    if (place === undefined) return;
    this.cameFrom = undefined;
    this.hooks.onReturnChange(false);
    void this.show(place);
  }

  pause(): void {
    clearTimeout(this.settling);
    this.settling = undefined;
  }

  /** Reports a place that is still settling at once, as the reader is leaving it. */
  settleNow(): void {
    if (this.settling === undefined) return;
    this.pause();
    if (this.element.isConnected) this.hooks.onSettle(this.position());
  }

  destroy(): void {
    this.destroyed = true;
    this.turn += 1;
    this.pause();
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.scroller.removeEventListener("scroll", this.onScroll);
    this.element.removeEventListener("wheel", this.onWheel);
    this.sizer.disconnect();
    this.releaseAll();
    this.element.replaceChildren();
  }

  // Showing places.

  private show(place: BookPlace, fragment?: string, step: -1 | 0 | 1 = 0): Promise<void> {
    return this.mode === "pages"
      ? this.showPages(place, fragment, step)
      : this.showScroll(place, fragment);
  }

  private build(index: number): Promise<MountedChapter> {
    return buildChapter(this.book, index, {
      openLink: (address) => this.hooks.openLink(address),
      openInBook: (address) => this.followLink(address),
    });
  }

  private releaseAll(): void {
    for (const chapter of this.mounted) {
      chapter.element.remove();
      releasePictures(chapter);
    }
    this.mounted = [];
    const paged = this.pages?.release();
    if (paged) releasePictures(paged);
  }

  private arrange(): void {
    const paged = this.mode === "pages";
    this.element.className = paged ? "book-view md-text is-paged" : "book-view md-text";
    this.widthPx = 0;
    this.heightPx = 0;
    this.fetching = false;
    if (paged) {
      this.pages = new BookPages(this.rightToLeft);
      this.element.replaceChildren(this.previousKey, this.pages.element, this.nextKey);
      this.scroller.scrollTop = 0;
    } else {
      this.pages = null;
      this.element.replaceChildren();
    }
  }

  // Scroll mode.

  private async showScroll(place: BookPlace, fragment?: string): Promise<void> {
    if (!this.mounted.some((chapter) => chapter.index === place.chapter)) {
      const turn = ++this.turn;
      const built = await this.build(place.chapter);
      if (turn !== this.turn || this.destroyed) {
        releasePictures(built);
        return;
      }
      this.releaseAll();
      this.element.append(built.element);
      this.mounted = [built];
      this.widthPx = this.element.clientWidth;
    }
    if (!(await this.mountBelow(place, fragment))) return;
    this.scrollToPlace(place, fragment);
    this.last = this.placeOnView();
    this.shown = "";
    this.report();
    // The place is shown; the chapters around it follow without holding up the caller.
    void this.extend();
  }

  private scrollToPlace(place: BookPlace, fragment?: string): void {
    const top = this.scrollTopOf(place, fragment);
    if (top !== undefined) this.scroller.scrollTop = top;
  }

  /** Where the view's top goes to show a place of a mounted chapter; nothing when it is not mounted. */
  private scrollTopOf(place: BookPlace, fragment?: string): number | undefined {
    const chapter = this.mounted.find((mounted) => mounted.index === place.chapter);
    if (chapter === undefined) return undefined;
    const anchor = fragment === undefined ? undefined : chapter.anchors.get(fragment);
    if (anchor !== undefined) {
      // The margin never reaches back into the chapter before: the reading line, just below the
      // top of the view, must fall in the chapter jumped to, or it names the one before.
      return Math.max(this.top(chapter.element), this.top(anchor) - anchorMarginPx);
    }
    const block = chapter.blocks[lastAtOrBelow(chapter.blockStarts, place.words)];
    if (place.words <= 0 || block === undefined) {
      return chapter.index === 0 ? 0 : this.top(chapter.element);
    }
    const b = chapter.blocks.indexOf(block);
    const start = chapter.blockStarts[b]!;
    const size = blockWords(chapter, b);
    const share = size > 0 ? Math.min(1, (place.words - start) / size) : 0;
    return this.top(block) + block.offsetHeight * share;
  }

  /**
   * Mounts the chapters after the mounted ones until the view's top can go down to the place:
   * a place in a chapter's last screen lies below the furthest the view scrolls while that
   * chapter ends the page, and the view would stop short of it, by up to a screen. False when
   * another turn took over meanwhile.
   */
  private async mountBelow(place: BookPlace, fragment?: string): Promise<boolean> {
    for (;;) {
      const last = this.mounted.at(-1);
      const top = this.scrollTopOf(place, fragment);
      const furthest = this.scroller.scrollHeight - this.scroller.clientHeight;
      if (last === undefined || top === undefined || top <= furthest) return true;
      if (!this.hasChapter(last.index + 1)) return true;
      if (!(await this.mountBeside(last.index + 1, "after"))) return false;
    }
  }

  /** The reading line is 1 px below the top of the view. */
  private readingLine(): number {
    return this.scroller.scrollTop + 1;
  }

  private placeOnView(): BookPlace {
    const pages = this.pages;
    if (this.mode === "pages" && pages !== null) {
      const chapter = pages.chapter;
      if (chapter === null) return this.last;
      return { chapter: chapter.index, words: pages.wordsAtSpread(pages.shown) };
    }
    const line = this.readingLine();
    const chapter = this.chapterAtLine(line);
    if (chapter === undefined) return this.last;
    const b = lastIndexAtOrBelow(chapter.blocks.length, (i) => this.top(chapter.blocks[i]!), line);
    if (b < 0) return { chapter: chapter.index, words: 0 };
    const block = chapter.blocks[b]!;
    const height = block.offsetHeight;
    const share = height > 0 ? Math.min(1, (line - this.top(block)) / height) : 0;
    const words = chapter.blockStarts[b] ?? 0;
    return { chapter: chapter.index, words: words + Math.floor(share * blockWords(chapter, b)) };
  }

  /**
   * The last mounted chapter with text whose top is at or above the line (else the first). A
   * chapter without any stands where the one before it ends: a line there reads that one's end.
   */
  private chapterAtLine(line: number): MountedChapter | undefined {
    let chapter = this.mounted[0];
    for (const mounted of this.mounted) {
      if (mounted.blocks.length > 0 && this.top(mounted.element) <= line) chapter = mounted;
    }
    return chapter;
  }

  /**
   * Runs a change of the mounted chapters and scrolls by however far it moved the chapter
   * being read, so that the text in view stays where it is.
   */
  private keepingTextInView(change: () => void): void {
    const held = this.chapterAtLine(this.readingLine());
    const before = held === undefined ? 0 : this.top(held.element);
    change();
    if (held !== undefined && held.element.isConnected) {
      this.scroller.scrollTop += this.top(held.element) - before;
    }
  }

  private atEnd(): boolean {
    const lastChapter = this.chapterCount - 1;
    const pages = this.pages;
    if (this.mode === "pages" && pages !== null) {
      return pages.chapter?.index === lastChapter && pages.shown === pages.spreadCount - 1;
    }
    if (this.mounted.at(-1)?.index !== lastChapter) return false;
    const { scrollTop, clientHeight, scrollHeight } = this.scroller;
    return scrollTop + clientHeight >= scrollHeight - endTolerancePx;
  }

  private async extend(): Promise<void> {
    if (this.extending || this.mode !== "scroll") return;
    this.extending = true;
    try {
      while (!this.destroyed && this.mode === "scroll") {
        const first = this.mounted[0];
        const last = this.mounted.at(-1);
        if (first === undefined || last === undefined) return;
        const margin = this.scroller.clientHeight * mountAheadScreens;
        const viewTop = this.scroller.scrollTop;
        const viewBottom = viewTop + this.scroller.clientHeight;
        const below = this.top(last.element) + last.element.offsetHeight - viewBottom;
        if (last.index + 1 < this.chapterCount && below < margin) {
          if (!(await this.mountBeside(last.index + 1, "after"))) return;
        } else if (first.index > 0 && viewTop - this.top(first.element) < margin) {
          if (!(await this.mountBeside(first.index - 1, "before"))) return;
        } else {
          return;
        }
        this.releaseFar(margin);
      }
    } finally {
      this.extending = false;
    }
  }

  /** Builds a chapter next to the mounted ones; false when another turn took over meanwhile. */
  private async mountBeside(index: number, side: "before" | "after"): Promise<boolean> {
    const turn = this.turn;
    const built = await this.build(index);
    if (turn !== this.turn || this.destroyed || this.mode !== "scroll") {
      releasePictures(built);
      return false;
    }
    // Showing a place and following the scroll both mount chapters: one that the other
    // mounted meanwhile, or that is no longer beside the mounted ones, is not mounted again.
    const edge = side === "after" ? this.mounted.at(-1) : this.mounted[0];
    if (edge === undefined || index !== edge.index + (side === "after" ? 1 : -1)) {
      releasePictures(built);
      return true;
    }
    if (side === "after") {
      this.element.append(built.element);
      this.mounted.push(built);
      return true;
    }
    this.keepingTextInView(() => {
      this.element.prepend(built.element);
      this.mounted.unshift(built);
    });
    return true;
  }

  private releaseFar(margin: number): void {
    while (this.mounted.length > maxMountedChapters) {
      const viewTop = this.scroller.scrollTop;
      const viewBottom = viewTop + this.scroller.clientHeight;
      const first = this.mounted[0]!;
      const last = this.mounted.at(-1)!;
      if (viewTop - (this.top(first.element) + first.element.offsetHeight) >= 2 * margin) {
        this.keepingTextInView(() => {
          first.element.remove();
          releasePictures(first);
          this.mounted.shift();
        });
      } else if (this.top(last.element) - viewBottom >= 2 * margin) {
        last.element.remove();
        releasePictures(last);
        this.mounted.pop();
      } else {
        return;
      }
    }
  }

  // Pages mode.

  private async showPages(place: BookPlace, fragment: string | undefined, step: -1 | 0 | 1) {
    const pages = this.pages;
    if (pages === null) return;
    let shownPlace = place;
    if (pages.chapter?.index !== place.chapter) {
      const turn = ++this.turn;
      this.fetching = true;
      let built = await this.build(place.chapter);
      while (built.blocks.length === 0 && step !== 0 && this.hasChapter(built.index + step)) {
        releasePictures(built);
        if (turn !== this.turn) return;
        built = await this.build(built.index + step);
      }
      if (turn !== this.turn || this.destroyed || this.pages !== pages) {
        releasePictures(built);
        return;
      }
      this.fetching = false;
      const old = pages.release();
      if (old) releasePictures(old);
      pages.show(built);
      if (built.index !== place.chapter) shownPlace = { chapter: built.index, words: 0 };
    }
    this.last = shownPlace;
    this.widthPx = this.element.clientWidth;
    this.heightPx = this.element.clientHeight;
    if (!pages.layout()) return;
    const anchor =
      fragment === undefined ? undefined : (pages.chapter?.anchors.get(fragment) ?? undefined);
    const spread =
      step === -1
        ? pages.spreadCount - 1
        : anchor !== undefined
          ? pages.elementSpread(anchor)
          : pages.spreadOfWords(shownPlace.words);
    pages.go(spread, false);
    this.shown = "";
    this.report();
  }

  private hasChapter(index: number): boolean {
    return index >= 0 && index < this.chapterCount;
  }

  private wheel(event: WheelEvent): void {
    if (this.mode !== "pages") return;
    event.preventDefault();
    const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
    if (delta === 0) return;
    const now = performance.now();
    const startsGesture = now - this.lastWheelAt > wheelGestureGapMs;
    this.lastWheelAt = now;
    if (!startsGesture && now - this.lastWheelTurnAt < wheelTurnIntervalMs) return;
    this.lastWheelTurnAt = now;
    this.turnPage(delta > 0 ? 1 : -1);
  }

  private updateTurnKeys(): void {
    const pages = this.pages;
    const index = pages?.chapter?.index ?? 0;
    const shown = pages?.shown ?? 0;
    this.previousKey.disabled = shown === 0 && index === 0;
    this.nextKey.disabled =
      shown === (pages?.spreadCount ?? 1) - 1 && index === this.chapterCount - 1;
  }

  // Reporting, sizes and links.

  private report(): void {
    const position = this.position();
    this.last = position.place;
    const key = `${position.entry}:${Math.floor(position.fraction * 100)}:${position.atEnd}`;
    if (key !== this.shown) {
      this.shown = key;
      this.hooks.onView(position);
    }
    if (this.mode === "pages") this.updateTurnKeys();
    this.pause();
    this.settling = setTimeout(() => {
      this.settling = undefined;
      if (this.element.isConnected) this.hooks.onSettle(this.position());
    }, settleDelayMs);
  }

  private resized(width: number, height: number): void {
    if (this.destroyed || width === 0) return;
    const paged = this.mode === "pages";
    const sameWidth = Math.abs(width - this.widthPx) < 1;
    if (sameWidth && (!paged || Math.abs(height - this.heightPx) < 1)) return;
    const first = this.widthPx === 0;
    this.widthPx = width;
    this.heightPx = height;
    const pages = this.pages;
    if (paged && pages !== null) {
      if (!pages.layout()) return;
      pages.go(pages.spreadOfWords(this.last.words), false);
      this.report();
    } else if (!first) {
      this.scrollToPlace(this.last);
    }
  }

  private followLink(address: string): void {
    const link = parseBookLink(address);
    const chapter = link === undefined ? undefined : this.book.locate(link.path, link.fragment);
    if (link === undefined || chapter === undefined) return;
    this.cameFrom = this.position().place;
    this.hooks.onReturnChange(true);
    void this.show({ chapter, words: 0 }, link.fragment);
  }

  private entryOnView(place: BookPlace): number {
    let found = -1;
    this.entries.forEach((entry, index) => {
      if (entry.chapter < 0 || entry.chapter > place.chapter) return;
      if (entry.chapter === place.chapter && entry.fragment !== undefined) {
        const anchor = this.anchorOf(entry.chapter, entry.fragment);
        if (anchor !== undefined && !this.reached(anchor)) return;
      }
      found = index;
    });
    return found;
  }

  private anchorOf(chapter: number, fragment: string): HTMLElement | undefined {
    const pagesChapter = this.pages?.chapter;
    if (pagesChapter?.index === chapter) return pagesChapter.anchors.get(fragment);
    return this.mounted.find((mounted) => mounted.index === chapter)?.anchors.get(fragment);
  }

  private reached(anchor: HTMLElement): boolean {
    if (this.mode === "pages" && this.pages !== null) return this.pages.reached(anchor);
    const line = this.scroller.scrollTop + this.scroller.clientHeight * entryLineFraction;
    return this.top(anchor) <= line;
  }

  private top(element: HTMLElement): number {
    return offsetWithin(element, this.scroller);
  }
}

function blockWords(chapter: MountedChapter, block: number): number {
  const next = chapter.blockStarts[block + 1] ?? chapter.words;
  return Math.max(0, next - (chapter.blockStarts[block] ?? 0));
}
