// The PDF view: one continuous column of pages in the reader's scroll area. Only the pages
// within one screen of the view hold canvases; the rest are empty placeholders of the right
// shape. It reports the page in view at once and the position once it has settled.
import { maxPdfCanvasPx, settleDelayMs } from "../model/constants";
import { pageNotShownName, type PdfDrawing, type PdfSource } from "./pdfDocument";
import { pageAtLine, pdfEndTolerancePx, type PdfLink, type PdfPosition } from "./pdfLayout";
import { offsetWithin } from "./offsets";

/** Wait after the last width change before the near pages are drawn again, in ms. */
export const pdfRedrawDelayMs = 150;

/** Pages within one scroller height above and below the view count as near. */
const nearMargin = "100% 0px";

export interface PdfViewHooks {
  onView(position: PdfPosition): void;
  onSettle(position: PdfPosition): void;
  openLink(address: string): void;
}

/** Opens the view's document; the signal aborts an opening under way. */
export type PdfOpener = (signal: AbortSignal) => Promise<PdfSource>;

interface PageSlot {
  pageNumber: number;
  element: HTMLDivElement;
  drawing: PdfDrawing | null;
  /** Advanced by every draw and clear, so that late results of an older draw are dropped. */
  turn: number;
}

export class PdfPageView {
  readonly element = document.createElement("div");
  private document: PdfSource | null = null;
  private slots: PageSlot[] = [];
  private readonly near = new Set<PageSlot>();
  private readonly slotOf = new Map<Element, PageSlot>();
  private widthPx = 0;
  private shown = "";
  private frame = 0;
  private settling: ReturnType<typeof setTimeout> | undefined;
  private resizing: ReturnType<typeof setTimeout> | undefined;
  private destroyed = false;
  /** Aborts the document's opening while it is under way. */
  private readonly opening = new AbortController();
  private nearness: IntersectionObserver | null = null;
  private readonly sizer: ResizeObserver;
  private readonly onScroll = () => {
    if (this.frame !== 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.check();
    });
  };

  constructor(
    private readonly scroller: HTMLElement,
    private readonly hooks: PdfViewHooks,
  ) {
    this.element.className = "pdf-view";
    this.sizer = new ResizeObserver((entries) => {
      const width = entries.at(-1)?.contentRect.width ?? 0;
      this.widthChanged(width);
    });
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
    this.slots = Array.from({ length: opened.pageCount }, (_, index) =>
      this.makeSlot(index + 1, first.widthPt / first.heightPt),
    );
    this.element.replaceChildren(...this.slots.map((slot) => slot.element));
    this.widthPx = this.element.clientWidth;
    this.scrollToPage(startPage(opened.pageCount));
    this.watch();
    const position = this.position();
    this.shown = viewKey(position);
    this.hooks.onView(position);
  }

  position(): PdfPosition {
    const pages = this.slots.length;
    if (pages === 0) return { page: 1, pages: 0, atEnd: false };
    const { scrollTop, clientHeight, scrollHeight } = this.scroller;
    const line = scrollTop + clientHeight / 2;
    const page = pageAtLine(pages, (index) => this.topOf(this.slots[index]!), line);
    const atEnd = scrollTop + clientHeight >= scrollHeight - pdfEndTolerancePx;
    return { page, pages, atEnd };
  }

  scrollToPage(n: number): void {
    if (this.slots.length === 0) return;
    const page = Math.min(Math.max(Math.round(n) || 1, 1), this.slots.length);
    if (page === 1) {
      this.scroller.scrollTop = 0;
      return;
    }
    const gap = parseFloat(getComputedStyle(this.element).rowGap) || 0;
    this.scroller.scrollTop = this.topOf(this.slots[page - 1]!) - gap;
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
    this.sizer.disconnect();
    this.nearness?.disconnect();
    for (const slot of this.slots) this.clear(slot);
    this.slots = [];
    this.near.clear();
    this.element.replaceChildren();
    this.document?.close();
    this.document = null;
  }

  private makeSlot(pageNumber: number, aspect: number): PageSlot {
    const element = document.createElement("div");
    element.className = "pdf-page";
    element.style.aspectRatio = String(aspect);
    return { pageNumber, element, drawing: null, turn: 0 };
  }

  private watch(): void {
    this.scroller.addEventListener("scroll", this.onScroll, { passive: true });
    this.sizer.observe(this.element);
    this.nearness = new IntersectionObserver((entries) => this.nearnessChanged(entries), {
      root: this.scroller,
      rootMargin: nearMargin,
    });
    for (const slot of this.slots) {
      this.slotOf.set(slot.element, slot);
      this.nearness.observe(slot.element);
    }
  }

  private nearnessChanged(entries: IntersectionObserverEntry[]): void {
    if (this.destroyed) return;
    for (const entry of entries) {
      const slot = this.slotOf.get(entry.target);
      if (slot === undefined) continue;
      if (entry.isIntersecting) {
        this.near.add(slot);
        this.draw(slot);
      } else {
        this.near.delete(slot);
        this.clear(slot);
      }
    }
    this.check();
  }

  private check(): void {
    if (this.slots.length === 0 || !this.element.isConnected) return;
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

  private draw(slot: PageSlot): void {
    const source = this.document;
    const slotWidth = slot.element.clientWidth;
    if (source === null || slot.drawing !== null || slotWidth === 0) return;
    const turn = ++slot.turn;
    const canvas = document.createElement("canvas");
    canvas.className = "pdf-canvas";
    const target = Math.min(slotWidth * devicePixelRatio, maxPdfCanvasPx);
    const drawing = source.draw(slot.pageNumber, canvas, target);
    slot.drawing = drawing;
    drawing.done.then(
      () => this.drawn(slot, turn, canvas, source).catch(() => undefined),
      (error: unknown) => this.notShown(slot, turn, error),
    );
  }

  /** A page that costs more than a page may shows why in its place; other failures show nothing. */
  private notShown(slot: PageSlot, turn: number, error: unknown): void {
    if (slot.turn !== turn || !(error instanceof Error) || error.name !== pageNotShownName) return;
    const reason = document.createElement("p");
    reason.className = "pdf-page-reason";
    reason.textContent = error.message;
    slot.element.replaceChildren(reason);
  }

  private async drawn(slot: PageSlot, turn: number, canvas: HTMLCanvasElement, source: PdfSource) {
    if (slot.turn !== turn || canvas.width === 0) return;
    slot.element.style.aspectRatio = `${canvas.width} / ${canvas.height}`;
    const text = document.createElement("div");
    text.className = "pdf-text";
    slot.element.replaceChildren(canvas, text);
    await source.layText(slot.pageNumber, text, slot.element.clientWidth).catch(() => undefined);
    const links = await source.links(slot.pageNumber);
    if (slot.turn !== turn) return;
    slot.element.append(...links.map((link) => this.linkAnchor(link)));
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

  private widthChanged(width: number): void {
    if (this.destroyed || width === 0 || Math.abs(width - this.widthPx) < 1) return;
    this.widthPx = width;
    clearTimeout(this.resizing);
    this.resizing = setTimeout(() => {
      this.resizing = undefined;
      for (const slot of this.near) {
        this.clear(slot);
        this.draw(slot);
      }
    }, pdfRedrawDelayMs);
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

  private topOf(slot: PageSlot): number {
    return offsetWithin(slot.element, this.scroller);
  }
}

function viewKey(position: PdfPosition): string {
  return `${position.page}:${position.atEnd}`;
}
