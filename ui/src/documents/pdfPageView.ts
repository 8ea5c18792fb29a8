// The PDF view: one continuous column of pages in the reader's scroll area. The column is laid
// out by numbers (pdfLayout.ts), and only the pages within one screen of the view have a place
// in the page, each drawn there: a document of fifty thousand pages costs what one of ten does.
// It reports the page in view at once and the position once it has settled.
import { maxPdfCanvasPx, settleDelayMs } from "../model/constants";
import { pageNotShownName } from "./openErrors";
import type { PageSize, PdfDrawing, PdfSource } from "./pdfDocument";
import {
  nearPages,
  PageColumn,
  pdfEndTolerancePx,
  pdfPageGapPx,
  ScrollMap,
  type NearPages,
  type PdfLink,
  type PdfPosition,
} from "./pdfLayout";
import { offsetWithin } from "./offsets";

/** Wait after the last width change before the near pages are drawn again, in ms. */
export const pdfRedrawDelayMs = 150;

/** What an arrow key, or a line of the wheel, scrolls by, in px: a line of text or so. */
const lineStepPx = 40;

export interface PdfViewHooks {
  onView(position: PdfPosition): void;
  onSettle(position: PdfPosition): void;
  openLink(address: string): void;
}

/** Opens the view's document; the signal aborts an opening under way. */
export type PdfOpener = (signal: AbortSignal) => Promise<PdfSource>;

interface PageSlot {
  /** Zero-based, as the column counts pages. */
  index: number;
  element: HTMLDivElement;
  drawing: PdfDrawing | null;
  /** Advanced by every draw and clear, so that late results of an older draw are dropped. */
  turn: number;
  /** Where it was last put, so that a place unchanged is not written again. */
  placed: string;
}

export class PdfPageView {
  readonly element = document.createElement("div");
  /** The box the pages are placed in, as tall as the column is laid out. */
  private readonly pages = document.createElement("div");
  private document: PdfSource | null = null;
  private column: PageColumn | null = null;
  private map = new ScrollMap(0, 0);
  /** The pages with a place in the page, by zero-based number, in the column's order. */
  private readonly slots = new Map<number, PageSlot>();
  /**
   * The column's place at the top of the view. It follows the scroll range, except in a
   * squeezed column, where the wheel and the keys move it by what they ask and the range is
   * put where it shows that (`expectedScrollTop`).
   */
  private viewTop = 0;
  /** The scroller's offset this view last put it at, while it stays there. */
  private expectedScrollTop: number | null = null;
  /** The page to open at, once the view is in the page with a width. */
  private startAt: number | null = null;
  /** Whether the wheel is heard, which it is only while the column is squeezed. */
  private hearingWheel = false;
  /** Whether the place at load was reported, after which every change is. */
  private reporting = false;
  private shown = "";
  private frame = 0;
  private settling: ReturnType<typeof setTimeout> | undefined;
  private resizing: ReturnType<typeof setTimeout> | undefined;
  private destroyed = false;
  /** Aborts the document's opening while it is under way. */
  private readonly opening = new AbortController();
  private readonly sizer: ResizeObserver;
  private readonly onScroll = () => {
    if (this.frame !== 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.check();
    });
  };
  private readonly onWheel = (event: WheelEvent) => this.wheel(event);
  private readonly onKey = (event: KeyboardEvent) => this.key(event);

  constructor(
    private readonly scroller: HTMLElement,
    private readonly hooks: PdfViewHooks,
  ) {
    this.element.className = "pdf-view";
    this.pages.className = "pdf-pages";
    this.element.append(this.pages);
    this.sizer = new ResizeObserver(() => this.sizeChanged());
  }

  async load(open: PdfOpener, startPage: (pageCount: number) => number): Promise<void> {
    const opened = await open(this.opening.signal);
    if (this.destroyed) {
      opened.close();
      return;
    }
    this.document = opened;
    const first = await opened.pageSize(1);
    if (this.destroyed) return;
    this.column = new PageColumn(opened.pageCount, first.heightPt / first.widthPt);
    this.startAt = pageWithin(startPage(opened.pageCount), opened.pageCount);
    this.watch();
    this.layOut();
    const position = this.position();
    this.shown = viewKey(position);
    this.reporting = true;
    this.hooks.onView(position);
  }

  position(): PdfPosition {
    const column = this.column;
    const pages = column?.count ?? 0;
    if (column === null || pages === 0) return { page: 1, pages: 0, atEnd: false };
    // Not laid out yet (out of the page as it opened), it stands at the page it opens at.
    if (this.startAt !== null) return { page: this.startAt, pages, atEnd: false };
    // Where the scroll stands now, not at the last frame: the reader asks as it leaves.
    if (this.laidOut()) this.readScroll();
    const { scrollTop, clientHeight, scrollHeight } = this.scroller;
    const page = column.indexAt(this.viewTop + clientHeight / 2) + 1;
    const atEnd = scrollTop + clientHeight >= scrollHeight - pdfEndTolerancePx;
    return { page, pages, atEnd };
  }

  scrollToPage(n: number): void {
    const column = this.column;
    if (column === null || column.count === 0) return;
    const page = pageWithin(n, column.count);
    if (!this.laidOut() || column.widthPx === 0) {
      this.startAt = page;
      return;
    }
    if (page === 1) this.scrollTo(-this.boxTop());
    else this.scrollTo(column.topOf(page - 1) - pdfPageGapPx);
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
    this.opening.abort(new DOMException("The PDF view was closed", "AbortError"));
    this.pause();
    clearTimeout(this.resizing);
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.scroller.removeEventListener("scroll", this.onScroll);
    this.hearWheel(false);
    this.scroller.removeEventListener("keydown", this.onKey);
    this.sizer.disconnect();
    for (const slot of this.slots.values()) this.clear(slot);
    this.slots.clear();
    this.pages.replaceChildren();
    this.element.replaceChildren();
    this.column = null;
    this.document?.close();
    this.document = null;
  }

  private watch(): void {
    this.scroller.addEventListener("scroll", this.onScroll, { passive: true });
    this.scroller.addEventListener("keydown", this.onKey);
    this.sizer.observe(this.element);
    this.sizer.observe(this.scroller);
  }

  /** Whether the view is in the page with a width, so that its column can be laid out. */
  private laidOut(): boolean {
    return this.element.isConnected && this.pages.clientWidth > 0;
  }

  /** The top of the pages' box, from the top of the scroller's content. */
  private boxTop(): number {
    return offsetWithin(this.pages, this.scroller);
  }

  /**
   * Lays the column out at the box's width and the scroller's height, keeping the place at the
   * top of the view where it is (or going to the start page, the first time): a width changed,
   * or a page above the view drawn in a shape of its own, moves the pages, not the reading.
   */
  private layOut(keep = this.keptPlace()): void {
    const column = this.column;
    if (column === null || !this.laidOut()) return;
    column.setWidth(this.pages.clientWidth);
    this.map = new ScrollMap(column.heightPx, this.scroller.clientHeight);
    this.pages.style.height = `${this.map.boxPx}px`;
    this.hearWheel(this.map.squeezed);
    const start = this.startAt;
    this.startAt = null;
    if (start !== null) this.scrollToPage(start);
    else if (keep !== null) this.scrollTo(keep.toTop(column));
    this.check();
  }

  /**
   * The place at the top of the view, as a page and how far down it, or, in the gap below a
   * page, how far above the next page it lies.
   */
  private keptPlace(): { toTop(column: PageColumn): number } | null {
    const column = this.column;
    if (column === null || column.widthPx === 0) return null;
    if (this.laidOut()) this.readScroll();
    const top = this.viewTop;
    if (top <= 0) return { toTop: () => top };
    const index = column.indexAt(top);
    const into = top - column.topOf(index);
    const height = column.heightOf(index);
    if (into > height && index + 1 < column.count) {
      const above = top - column.topOf(index + 1);
      return { toTop: (laidOut) => laidOut.topOf(index + 1) + above };
    }
    const within = height > 0 ? Math.min(1, into / height) : 0;
    return { toTop: (laidOut) => laidOut.topOf(index) + within * laidOut.heightOf(index) };
  }

  /** Shows the column's place `top` at the top of the view. */
  private scrollTo(top: number): void {
    const boxTop = this.boxTop();
    const scrollMax = this.scroller.scrollHeight - this.scroller.clientHeight;
    const lowest = this.map.virtualOf(-boxTop);
    const highest = this.map.virtualOf(scrollMax - boxTop);
    this.viewTop = Math.min(Math.max(top, lowest), Math.max(lowest, highest));
    this.scroller.scrollTop = boxTop + this.map.realOf(this.viewTop);
    this.expectedScrollTop = this.scroller.scrollTop;
    this.onScroll();
  }

  /**
   * Reads where the scroll range stands: in a squeezed column, unless it stands where this view
   * put it (the wheel's and the keys' moves are finer than the range's px).
   */
  private readScroll(): void {
    const scrollTop = this.scroller.scrollTop;
    const kept =
      this.expectedScrollTop !== null && Math.abs(scrollTop - this.expectedScrollTop) < 1;
    if (this.map.squeezed && kept) return;
    this.expectedScrollTop = null;
    this.viewTop = this.map.virtualOf(scrollTop - this.boxTop());
  }

  /**
   * Hears the wheel only while the column is squeezed: a wheel heard by a handler that may stop
   * it cannot scroll the page until the handler has run.
   */
  private hearWheel(hear: boolean): void {
    if (hear === this.hearingWheel) return;
    this.hearingWheel = hear;
    if (hear) this.scroller.addEventListener("wheel", this.onWheel, { passive: false });
    else this.scroller.removeEventListener("wheel", this.onWheel);
  }

  private check(): void {
    if (this.column === null || this.column.count === 0 || !this.element.isConnected) return;
    if (!this.laidOut()) return;
    this.readScroll();
    this.placeNear();
    if (!this.reporting) return;
    const position = this.position();
    const key = viewKey(position);
    if (key === this.shown) return;
    this.shown = key;
    this.hooks.onView(position);
    this.pause();
    this.settling = setTimeout(() => {
      this.settling = undefined;
      if (this.element.isConnected) this.hooks.onSettle(this.position());
    }, settleDelayMs);
  }

  /** Gives the pages near the view their places, drawn, and takes the others' away. */
  private placeNear(): void {
    const column = this.column;
    if (column === null) return;
    const near = nearPages(column, this.viewTop, this.scroller.clientHeight);
    for (const [index, slot] of this.slots) {
      if (near !== null && index >= near.first && index <= near.last) continue;
      this.clear(slot);
      slot.element.remove();
      this.slots.delete(index);
    }
    if (near !== null) this.addNear(near);
    // A squeezed column's pages move as the range scrolls, to show the column's place: a page
    // lies as far below the view's top as its top lies below the column's place there.
    const shift = this.map.squeezed ? this.scroller.scrollTop - this.boxTop() - this.viewTop : 0;
    for (const slot of this.slots.values()) this.place(slot, column, shift);
  }

  /** Makes a place for each near page without one, in the column's order in the page. */
  private addNear({ first, last }: NearPages): void {
    let next = this.pages.firstElementChild;
    for (let index = first; index <= last; index++) {
      const slot = this.slots.get(index);
      if (slot !== undefined) {
        next = slot.element.nextElementSibling;
        continue;
      }
      const made = this.makeSlot(index);
      this.slots.set(index, made);
      this.pages.insertBefore(made.element, next);
      this.draw(made);
    }
  }

  private makeSlot(index: number): PageSlot {
    const element = document.createElement("div");
    element.className = "pdf-page";
    element.dataset.page = String(index + 1);
    return { index, element, drawing: null, turn: 0, placed: "" };
  }

  private place(slot: PageSlot, column: PageColumn, shift: number): void {
    const top = column.topOf(slot.index) + shift;
    const height = column.heightOf(slot.index);
    const placed = `${top}:${height}`;
    if (placed === slot.placed) return;
    slot.placed = placed;
    slot.element.style.top = `${top}px`;
    slot.element.style.height = `${height}px`;
  }

  private draw(slot: PageSlot): void {
    const source = this.document;
    const column = this.column;
    if (source === null || column === null || slot.drawing !== null || column.widthPx === 0) {
      return;
    }
    const turn = ++slot.turn;
    const canvas = document.createElement("canvas");
    canvas.className = "pdf-canvas";
    const target = Math.min(column.widthPx * devicePixelRatio, maxPdfCanvasPx);
    const drawing = source.draw(slot.index + 1, canvas, target);
    slot.drawing = drawing;
    drawing.done.then(
      (size) => {
        if (size !== undefined) this.drawn(slot, turn, canvas, size, source).catch(() => undefined);
      },
      (error: unknown) => this.notShown(slot, turn, error),
    );
  }

  /** A page that could not be drawn shows why in its place. */
  private notShown(slot: PageSlot, turn: number, error: unknown): void {
    if (slot.turn !== turn || !(error instanceof Error) || error.name !== pageNotShownName) return;
    const reason = document.createElement("p");
    reason.className = "pdf-page-reason";
    reason.textContent = error.message;
    slot.element.replaceChildren(reason);
  }

  private async drawn(
    slot: PageSlot,
    turn: number,
    canvas: HTMLCanvasElement,
    size: PageSize,
    source: PdfSource,
  ) {
    if (slot.turn !== turn || canvas.width === 0) return;
    const text = document.createElement("div");
    text.className = "pdf-text";
    slot.element.replaceChildren(canvas, text);
    this.shapeLearned(slot.index, size);
    await source.layText(slot.index + 1, text, slot.element.clientWidth).catch(() => undefined);
    const links = await source.links(slot.index + 1);
    if (slot.turn !== turn) return;
    slot.element.append(...links.map((link) => this.linkAnchor(link)));
  }

  /** A page drawn in a shape other than the one it was given takes its own. */
  private shapeLearned(index: number, size: PageSize): void {
    const column = this.column;
    if (column === null) return;
    const keep = this.keptPlace();
    if (column.setRatio(index, size.heightPt / size.widthPt)) this.layOut(keep);
  }

  private clear(slot: PageSlot): void {
    slot.turn += 1;
    slot.drawing?.cancel();
    slot.drawing = null;
    // A canvas keeps its pixels until it is collected; emptied, it gives them back at once.
    for (const canvas of slot.element.querySelectorAll("canvas")) {
      canvas.width = 0;
      canvas.height = 0;
    }
    slot.element.replaceChildren();
  }

  /**
   * The box's width or the scroller's height changed: the column is laid out again at once
   * (a width of 0, the view out of the page, is left alone), and the near pages drawn again
   * once the width has been still for `pdfRedrawDelayMs`.
   */
  private sizeChanged(): void {
    const column = this.column;
    if (this.destroyed || column === null || !this.laidOut()) return;
    const widthChanged = Math.abs(this.pages.clientWidth - column.widthPx) >= 1;
    const heightChanged = this.scroller.clientHeight !== this.map.viewPx;
    if (!widthChanged && !heightChanged && this.startAt === null) return;
    const redraw = widthChanged && column.widthPx > 0;
    this.layOut();
    if (!redraw) return;
    clearTimeout(this.resizing);
    this.resizing = setTimeout(() => {
      this.resizing = undefined;
      for (const slot of this.slots.values()) {
        this.clear(slot);
        this.draw(slot);
      }
    }, pdfRedrawDelayMs);
  }

  /**
   * In a squeezed column, the wheel moves the column by what it asks rather than the range,
   * whose every px stands for several of the column's.
   */
  private wheel(event: WheelEvent): void {
    if (!this.map.squeezed || event.ctrlKey || !this.element.isConnected) return;
    const unit =
      event.deltaMode === WheelEvent.DOM_DELTA_LINE
        ? lineStepPx
        : event.deltaMode === WheelEvent.DOM_DELTA_PAGE
          ? this.scroller.clientHeight
          : 1;
    if (event.deltaY === 0) return;
    event.preventDefault();
    this.scrollTo(this.viewTop + event.deltaY * unit);
  }

  /** In a squeezed column, the keys that scroll move the column by what they ask, as the wheel. */
  private key(event: KeyboardEvent): void {
    if (!this.map.squeezed || !this.element.isConnected || event.defaultPrevented) return;
    if (event.ctrlKey || event.altKey || event.metaKey || isTyping(event.target)) return;
    const screen = Math.max(lineStepPx, this.scroller.clientHeight - lineStepPx);
    const steps: Record<string, number> = {
      ArrowDown: lineStepPx,
      ArrowUp: -lineStepPx,
      PageDown: screen,
      PageUp: -screen,
      " ": event.shiftKey ? -screen : screen,
      Home: -Infinity,
      End: Infinity,
    };
    const step = steps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    this.scrollTo(Number.isFinite(step) ? this.viewTop + step : step);
  }

  private linkAnchor(link: PdfLink): HTMLAnchorElement {
    const anchor = document.createElement("a");
    anchor.className = "pdf-link";
    anchor.style.left = `${link.x * 100}%`;
    anchor.style.top = `${link.y * 100}%`;
    anchor.style.width = `${link.w * 100}%`;
    anchor.style.height = `${link.h * 100}%`;
    if (link.url !== undefined) {
      anchor.href = link.url;
      anchor.title = link.url;
    }
    anchor.addEventListener("click", (event) => {
      event.preventDefault();
      if (link.url !== undefined) {
        this.hooks.openLink(link.url);
        return;
      }
      if (link.page !== undefined && !this.destroyed) this.scrollToPage(link.page);
    });
    return anchor;
  }
}

/** The page `n` names among `count`, rounded and held to the first and the last. */
function pageWithin(n: number, count: number): number {
  return Math.min(Math.max(Math.round(n) || 1, 1), count);
}

function viewKey(position: PdfPosition): string {
  return `${position.page}:${position.atEnd}`;
}

/** Whether keys go to a field being typed in, which keeps them. */
function isTyping(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.matches("input, textarea, select"))
  );
}
