// The Progress view, the main window's second place: a shelf of weekly piles of logged work
// from left (oldest) to right (this week), a summary of hours done and remaining with the
// pace, pickers for the canvas and the time span, and week and month pages.
import { createKeyButton, setKeyPressed, watchHintCrowding } from "../controls";
import { CoveredLayers } from "../controls/coveredLayers";
import type { Card } from "../model/card";
import { monthSpans } from "../model/constants";
import { createIcon } from "../model/icons";
import { CoverUrlCache } from "./coverUrls";
import { dyeColour, dyeOfCover, type Dye } from "./coverDye";
import {
  correctionLine,
  type ProgressCorrection,
  type ProgressLine,
} from "../tracking/progressLog";
import { ProgressPages, type OpenedPage } from "./progressPages";
import {
  buildProgressReport,
  hasActivity,
  type CanvasHistory,
  type ProgressReport,
  type ReportLine,
  type ReportMonth,
  type ReportWeek,
} from "./progressReport";
import { buildShelf, scaleStep, shelfScale } from "./progressShelf";
import { renderSummary } from "./progressSummary";

export interface ProgressHooks {
  histories(): Promise<CanvasHistory[]>;
  coverBytes(canvasId: string, card: Card): Promise<Uint8Array | undefined>;
  correct(canvasId: string, line: ProgressLine): Promise<void>;
  openCard(canvasId: string, cardId: string): void;
  /** The clock; the page's own unless given. */
  now?(): number;
}

/** The span the view opens on, in months. */
const defaultSpanMonths = 12;

/** A press moves the shelf once the pointer has travelled this far sideways. */
const dragThresholdPx = 4;

/** Ghost pieces are named after this many of the newest cards. */
const ghostCount = 3;

export const loadingText = "Loading progress…";
export const shelfHint = "Scroll or drag to browse weeks · ← → to move one week · Enter to open";

function el(tag: string, className: string, text?: string): HTMLElement {
  const element = document.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

interface Picker<T> {
  root: HTMLElement;
  key: HTMLButtonElement;
  menu: HTMLElement;
  choices(): { value: T; label: string }[];
  current(): T;
  choose(value: T): void;
}

export class ProgressPanel {
  readonly element = el("section", "progress");
  private readonly plan = el("div", "progress-plan");
  private readonly track = el("div", "progress-track");
  private readonly note = el("div", "progress-note", loadingText);
  private readonly hint = el("div", "hint progress-hint", shelfHint);
  private readonly dock = el("div", "dock progress-dock");
  private readonly scaleKey = el("div", "progress-scale");
  private readonly pages: ProgressPages;
  private readonly canvasPicker: Picker<string | undefined>;
  private readonly spanPicker: Picker<number | undefined>;
  private histories: CanvasHistory[] = [];
  private readonly cards = new Map<string, Card>();
  private readonly canvasOf = new Map<string, string>();
  private canvasId: string | undefined;
  private months: number | undefined = defaultSpanMonths;
  private report: ProgressReport | null = null;
  private weeks: ReportWeek[] = [];
  private monthsShown: ReportMonth[] = [];
  private everLogged = false;
  private pxPerHour = 26;
  private selected = 0;
  private open_ = false;
  private loadToken = 0;
  private pieceLines = new Map<HTMLElement, ReportLine>();
  private readonly dyes = new Map<string, Promise<Dye | undefined>>();
  private readonly covers: CoverUrlCache;
  private dragged = false;
  /** The canvas under the view takes no focus and no key while the view is open. */
  private readonly covered = new CoveredLayers(this.element);

  constructor(
    parent: HTMLElement,
    private readonly hooks: ProgressHooks,
  ) {
    this.element.hidden = true;
    this.element.setAttribute("aria-label", "Progress");
    this.covers = new CoverUrlCache(
      (card) => this.hooks.coverBytes(this.canvasOf.get(card.id) ?? "", card),
      () => this.paintCovers(),
    );
    this.pages = new ProgressPages({
      weeks: () => this.weeks,
      months: () => this.monthsShown,
      pxPerHour: () => this.pxPerHour,
      now: () => this.now(),
      selectWeek: (index) => this.select(index),
      correct: (line, corrections) => void this.correct(line, corrections),
      paintCovers: () => this.paintCovers(),
    });
    this.canvasPicker = this.picker<string | undefined>("Choose a canvas", {
      choices: () => [
        { value: undefined, label: "All canvases" },
        ...this.histories.map((history) => ({
          value: history.id as string | undefined,
          label: history.title,
        })),
      ],
      current: () => this.canvasId,
      choose: (value) => {
        this.canvasId = value;
        this.compute();
      },
    });
    this.spanPicker = this.picker<number | undefined>("Choose a time range", {
      choices: () => [
        ...monthSpans.map((months) => ({
          value: months as number | undefined,
          label: `Last ${months} months`,
        })),
        { value: undefined, label: "All time" },
      ],
      current: () => this.months,
      choose: (value) => {
        this.months = value;
        this.compute();
      },
    });
    this.element.append(
      this.head(),
      this.plan,
      this.track,
      this.note,
      this.hint,
      this.buildDock(),
      this.scaleKey,
      this.pages.veil,
    );
    parent.append(this.element);
    watchHintCrowding(this.element, this.hint, this.dock);
    this.bindShelf();
    this.refuseFileDrops();
    new ResizeObserver(() => {
      if (this.open_ && this.report) {
        this.drawShelf();
        this.scrollToSelected(false);
      }
    }).observe(this.track);
  }

  get isOpen(): boolean {
    return this.open_;
  }

  open(): void {
    if (this.open_) return;
    this.open_ = true;
    this.element.hidden = false;
    this.covered.cover();
    this.render();
    void this.load(() => this.compute());
  }

  close(): void {
    this.loadToken++;
    this.pages.closeReport();
    this.closeMenus();
    this.open_ = false;
    this.covered.uncover();
    this.element.hidden = true;
    this.covers.keepOnly([]);
  }

  /** Reads the histories again, keeping the scroll position and the selected week. */
  refresh(): void {
    if (!this.open_ || this.pages.opened !== null) return;
    const scroll = this.track.scrollLeft;
    const start = this.weeks[this.selected]?.start;
    void this.load(() => {
      this.read();
      const found = this.weeks.findIndex((week) => week.start === start);
      this.selected = found >= 0 ? found : Math.max(0, this.weeks.length - 1);
      this.render();
      this.track.scrollLeft = scroll;
      this.markSelected();
    });
  }

  handleKey(event: KeyboardEvent): void {
    if (event.metaKey || event.ctrlKey || event.altKey) return;
    const arrow = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    if (event.key === "Escape") {
      if (this.menusOpen()) this.closeMenus();
      else if (this.pages.opened !== null) this.pages.closeReport();
      else return;
    } else if (arrow !== 0) {
      if (this.pages.opened !== null) this.pages.turn(arrow);
      else this.select(this.selected + arrow);
    } else if (event.key === "Enter" && this.pages.opened === null) {
      if (this.weeks.length > 0) this.pages.show({ kind: "week", index: this.selected });
    } else return;
    event.preventDefault();
  }

  /** Logs corrections for one line, then shows the report again at the same place. */
  async correct(line: ReportLine, corrections: ProgressCorrection[]): Promise<void> {
    const history = this.histories.find((h) => h.id === line.canvasId);
    if (history === undefined) return;
    const at = this.now();
    const lines = corrections.map((correction) =>
      correctionLine(history.events, line.cardId, correction, at),
    );
    for (const logged of lines) {
      await this.hooks.correct(line.canvasId, logged);
      history.events.push(logged);
    }
    const opened = this.pages.opened;
    const remembered = opened && this.pageKey(opened);
    const selectedStart = this.weeks[this.selected]?.start;
    const pageScroll = this.pages.scrollTop;
    this.read();
    const found = this.weeks.findIndex((week) => week.start === selectedStart);
    this.selected = found >= 0 ? found : Math.max(0, this.weeks.length - 1);
    this.pages.closeReport();
    this.render();
    this.scrollToSelected(false);
    if (opened && remembered !== null) {
      const index = this.findPage(opened.kind, remembered);
      if (index >= 0) {
        this.pages.show({ kind: opened.kind, index });
        this.pages.scrollTop = pageScroll;
      }
    }
  }

  // Loading and computing -------------------------------------------------------------------

  private now(): number {
    return this.hooks.now?.() ?? Date.now();
  }

  private async load(then: () => void): Promise<void> {
    const token = ++this.loadToken;
    let histories: CanvasHistory[];
    try {
      histories = await this.hooks.histories();
    } catch (error) {
      console.error(error);
      return;
    }
    if (token !== this.loadToken || !this.open_) return;
    this.histories = histories;
    this.cards.clear();
    this.canvasOf.clear();
    for (const history of histories) {
      for (const card of [...history.cards, ...history.archived]) {
        this.cards.set(card.id, card);
        this.canvasOf.set(card.id, history.id);
      }
    }
    if (this.canvasId !== undefined && !histories.some((h) => h.id === this.canvasId))
      this.canvasId = undefined;
    then();
  }

  private compute(): void {
    this.read();
    this.selected = Math.max(0, this.weeks.length - 1);
    this.pages.closeReport();
    this.render();
    this.scrollToSelected(false);
  }

  private read(): void {
    const options = { canvasId: this.canvasId, months: this.months };
    const now = this.now();
    const report = buildProgressReport(this.histories, options, now);
    this.report = report;
    this.weeks = report.weeks.filter(hasActivity);
    this.monthsShown = report.months.filter(hasActivity);
    this.everLogged =
      this.weeks.length > 0 ||
      (this.months !== undefined &&
        buildProgressReport(this.histories, { canvasId: this.canvasId }, now).weeks.some(
          hasActivity,
        ));
  }

  private pageKey(opened: OpenedPage): number | null {
    if (opened.kind === "week") return this.weeks[opened.index]?.start ?? null;
    const month = this.monthsShown[opened.index];
    return month ? month.year * 12 + month.month : null;
  }

  private findPage(kind: OpenedPage["kind"], key: number): number {
    if (kind === "week") return this.weeks.findIndex((week) => week.start === key);
    return this.monthsShown.findIndex((month) => month.year * 12 + month.month === key);
  }

  // Rendering -------------------------------------------------------------------------------

  private render(): void {
    this.canvasPicker.key.querySelector(".progress-picker-label")!.textContent =
      this.histories.find((h) => h.id === this.canvasId)?.title ?? "All canvases";
    this.spanPicker.key.querySelector(".progress-picker-label")!.textContent =
      this.months === undefined ? "All time" : `Last ${this.months} months`;
    this.closeMenus();
    const report = this.report;
    this.note.hidden = report !== null;
    this.scaleKey.hidden = report === null;
    if (report === null) {
      this.plan.replaceChildren();
      this.track.replaceChildren();
      return;
    }
    renderSummary(this.plan, report, this.everLogged, this.now());
    this.drawShelf();
    const none = this.weeks.length === 0;
    this.dock.hidden = none;
    this.hint.hidden = none;
    if (none) this.track.scrollLeft = this.track.scrollWidth;
  }

  private drawShelf(): void {
    const report = this.report;
    if (report === null) return;
    this.pxPerHour = shelfScale(report, this.track.clientHeight);
    const newest = this.newestCards();
    const shelf = buildShelf({
      report,
      active: this.weeks,
      activeMonths: this.monthsShown,
      pxPerHour: this.pxPerHour,
      everLogged: this.everLogged,
      newestCards: newest,
      now: this.now(),
    });
    this.pieceLines = shelf.pieceLines;
    this.track.replaceChildren(shelf.element);
    this.markSelected();
    this.drawScaleKey();
    this.paintCovers();
  }

  private newestCards(): Card[] {
    const chosen = this.histories.filter(
      (h) => this.canvasId === undefined || h.id === this.canvasId,
    );
    return chosen
      .flatMap((history) => history.cards)
      .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0))
      .slice(0, ghostCount);
  }

  private drawScaleKey(): void {
    const step = scaleStep(this.pxPerHour);
    const mark = el("span", "progress-scale-mark");
    mark.style.height = `${Math.round(step * this.pxPerHour)}px`;
    this.scaleKey.title =
      step === 1 ? "This thickness represents 1 hour" : `This thickness represents ${step} hours`;
    this.scaleKey.replaceChildren(mark, el("span", "progress-scale-label", `${step}h`));
  }

  private paintCovers(): void {
    const marked = this.element.querySelectorAll<HTMLElement>("[data-cover]");
    for (const element of marked) {
      const card = this.cards.get(element.dataset.cover ?? "");
      const url = card && this.covers.get(card);
      if (card === undefined || url === undefined) continue;
      delete element.dataset.cover;
      if (element.classList.contains("progress-piece")) this.dye(element, card, url);
      else {
        const image = el("img", "progress-cover") as HTMLImageElement;
        image.src = url;
        image.alt = "";
        element.classList.remove("is-blank");
        element.replaceChildren(image);
      }
    }
  }

  private dye(piece: HTMLElement, card: Card, url: string): void {
    const key = `${card.id}:${card.cover}`;
    let dye = this.dyes.get(key);
    if (dye === undefined) {
      dye = dyeOfCover(url);
      this.dyes.set(key, dye);
    }
    void dye.then((found) => {
      if (found) piece.style.setProperty("--cloth", dyeColour(found));
    });
  }

  // Selection and browsing ------------------------------------------------------------------

  private select(index: number, smooth = true): void {
    if (this.weeks.length === 0) return;
    this.selected = Math.min(this.weeks.length - 1, Math.max(0, index));
    this.markSelected();
    this.scrollToSelected(smooth);
  }

  private markSelected(): void {
    for (const column of this.track.querySelectorAll<HTMLElement>(".progress-week"))
      column.classList.toggle("is-selected", column.dataset.week === String(this.selected));
  }

  private scrollToSelected(smooth: boolean): void {
    const column = this.track.querySelector<HTMLElement>(
      `.progress-week[data-week="${this.selected}"]`,
    );
    if (column === null) {
      this.track.scrollLeft = this.track.scrollWidth;
      return;
    }
    const box = column.getBoundingClientRect();
    const track = this.track.getBoundingClientRect();
    const left = this.track.scrollLeft + box.left + box.width / 2 - (track.left + track.width / 2);
    this.track.scrollTo({ left, behavior: smooth ? "smooth" : "auto" });
  }

  private bindShelf(): void {
    this.track.tabIndex = 0;
    this.track.setAttribute("aria-label", "Weeks, oldest first");
    this.track.addEventListener("pointerdown", (event) => {
      if (event.button !== 0) return;
      const startX = event.clientX;
      const startScroll = this.track.scrollLeft;
      this.dragged = false;
      const move = (e: PointerEvent) => {
        if (!this.dragged && Math.abs(e.clientX - startX) <= dragThresholdPx) return;
        this.dragged = true;
        this.track.classList.add("is-dragging");
        this.track.scrollLeft = startScroll - (e.clientX - startX);
      };
      const up = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        this.track.classList.remove("is-dragging");
      };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
    });
    this.track.addEventListener(
      "wheel",
      (event) => {
        if (Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
        this.track.scrollLeft += event.deltaY;
        event.preventDefault();
      },
      { passive: false },
    );
    this.track.addEventListener("click", (event) => this.shelfClick(event));
  }

  private shelfClick(event: MouseEvent): void {
    if (this.dragged) {
      this.dragged = false;
      return;
    }
    const target = event.target as HTMLElement;
    const piece = target.closest<HTMLElement>(".progress-piece");
    if (piece) {
      const line = this.pieceLines.get(piece);
      const current =
        line &&
        this.histories.find((h) => h.id === line.canvasId)?.cards.some((c) => c.id === line.cardId);
      if (line && current) {
        this.hooks.openCard(line.canvasId, line.cardId);
        return;
      }
    }
    const week = target.closest<HTMLElement>("[data-week]");
    if (week && (piece || week.matches(".progress-days, .progress-open"))) {
      this.pages.show({ kind: "week", index: Number(week.dataset.week) });
      return;
    }
    const month = target.closest<HTMLElement>(".progress-caption[data-month]");
    if (month) this.pages.show({ kind: "month", index: Number(month.dataset.month) });
  }

  private buildDock(): HTMLElement {
    const previous = createKeyButton({
      title: "Previous week (←)",
      icon: "left",
      onClick: () => this.select(this.selected - 1),
    });
    const current = createKeyButton({
      title: "Go to this week",
      label: "This week",
      onClick: () => this.select(this.weeks.length - 1),
    });
    const next = createKeyButton({
      title: "Next week (→)",
      icon: "right",
      onClick: () => this.select(this.selected + 1),
    });
    this.dock.append(previous, current, next);
    return this.dock;
  }

  private refuseFileDrops(): void {
    for (const type of ["dragover", "drop"] as const) {
      this.element.addEventListener(type, (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
      });
    }
  }

  // Head and pickers ------------------------------------------------------------------------

  private head(): HTMLElement {
    const head = el("div", "progress-head");
    const left = el("div", "progress-head-side");
    left.append(el("h1", "progress-title", "Progress"), this.canvasPicker.root);
    const right = el("div", "progress-head-side");
    right.append(this.spanPicker.root);
    head.append(left, right);
    window.addEventListener(
      "pointerdown",
      (event) => {
        if (!(event.target as HTMLElement).closest?.(".progress-picker")) this.closeMenus();
      },
      true,
    );
    return head;
  }

  private picker<T>(title: string, parts: Omit<Picker<T>, "root" | "key" | "menu">): Picker<T> {
    const root = el("div", "progress-picker");
    const key = createKeyButton({ title, onClick: () => this.toggleMenu(picker) });
    key.classList.add("progress-picker-key");
    key.classList.remove("is-icon");
    key.append(el("span", "progress-picker-label"), createIcon("chevron"));
    const menu = el("div", "switcher-menu progress-menu");
    menu.setAttribute("role", "listbox");
    menu.hidden = true;
    root.append(key, menu);
    const picker: Picker<T> = { root, key, menu, ...parts };
    return picker;
  }

  private toggleMenu<T>(picker: Picker<T>): void {
    const opening = picker.menu.hidden;
    this.closeMenus();
    if (!opening) return;
    picker.menu.replaceChildren(
      ...picker.choices().map((choice) => {
        const row = document.createElement("button");
        row.type = "button";
        row.className = "switcher-row progress-menu-row";
        row.setAttribute("role", "option");
        const current = choice.value === picker.current();
        row.classList.toggle("is-current", current);
        row.setAttribute("aria-selected", String(current));
        row.append(el("span", "switcher-row-label progress-menu-label", choice.label));
        if (current) {
          const check = createIcon("check");
          check.classList.add("switcher-check");
          row.append(check);
        }
        row.addEventListener("click", () => {
          this.closeMenus();
          if (!current) picker.choose(choice.value);
        });
        return row;
      }),
    );
    picker.menu.hidden = false;
    setKeyPressed(picker.key, true);
  }

  private menusOpen(): boolean {
    return !this.canvasPicker.menu.hidden || !this.spanPicker.menu.hidden;
  }

  private closeMenus(): void {
    for (const picker of [this.canvasPicker, this.spanPicker] as Picker<unknown>[]) {
      picker.menu.hidden = true;
      setKeyPressed(picker.key, false);
    }
  }
}
