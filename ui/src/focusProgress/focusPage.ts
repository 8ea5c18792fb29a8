// The Focus list as a paper-like page: one row per card in Focus across canvases with its
// time left, the spaces still free, the question asked when Focus is full, and a foot with
// the hours left and the pace. Rows reorder by dragging or with Alt and the arrow keys.
import { setTooltip } from "../controls";
import { displayKind, isDerivedEstimate, type Card } from "../model/card";
import { cardKindLine, cardWhereText } from "../model/cardTexts";
import { createIcon, createIconButton } from "../model/icons";
import { kindIcons, kindLabels } from "../model/kinds";
import { formatHours } from "../model/labels";
import { aspectForKind } from "../model/sizes";
import { cardRefKey, type CardRef } from "../storage/cardRefs";
import { CoverUrlCache } from "./coverUrls";
import type { FocusModel, FocusRow } from "./focusModel";
import { element as el } from "../controls/element";

/** Row height of the list; a drag moves a row one place per this many pixels. */
export const nowRowHeightPx = 64;

/** At most this many rows show before the list scrolls. */
const maxVisibleRows = 5;

/** A press becomes a drag after this much vertical travel. */
const dragThresholdPx = 4;

/** Near the list's top or bottom edge a drag scrolls the list by this much per frame. */
const edgeScrollZonePx = nowRowHeightPx / 2;
const edgeScrollStepPx = 6;

/** A dropped row glides from where it was let go to its place in the rebuilt list. */
const settleMs = 160;

export interface FocusIntents {
  coverBytes(card: Card, canvasId: string): Promise<Uint8Array | undefined>;
  go(ref: CardRef): void;
  remove(ref: CardRef): void;
  move(ref: CardRef, index: number): void;
  replace(ref: CardRef): void;
  endAsk(): void;
  /** Without it the ask offers no way to the settings. */
  openSettings?(): void;
  openMenu?(ref: CardRef, point: { x: number; y: number }): void;
  hover?(ref: CardRef, on: boolean): void;
}

interface Press {
  row: HTMLElement;
  ref: CardRef;
  index: number;
  pointerId: number;
  startY: number;
  startScroll: number;
  dragging: boolean;
  target: number;
}

export function focusSubText(model: FocusModel): string {
  const count = model.rows.length;
  const base =
    count > model.limit
      ? `${count} cards · ${count - model.limit} over the limit`
      : `${count} of ${model.limit} cards`;
  return model.shared ? `${base} · ${model.shared}` : base;
}

export function focusAskText(model: FocusModel): string {
  const asking = model.asking;
  if (asking === undefined) return "";
  if (asking.replacing)
    return `Focus is full. Select a card to remove from Focus to make room for “${asking.replacing.title || "this card"}”.`;
  if (asking.room === 0)
    return "Focus is full. Remove cards from Focus or raise the limit in Settings.";
  const cards = asking.room === 1 ? "card" : "cards";
  return `You can add ${asking.room} more ${cards}. Select fewer cards or raise the limit in Settings.`;
}

/** Hours left as a row and the foot show them: none is "0h", not the shortest duration. */
export function hoursLeftText(hours: number): string {
  return hours > 0 ? formatHours(hours) : "0h";
}

/** A model with one row taken out and put back at another index. */
function withRowMoved(model: FocusModel, from: number, to: number): FocusModel {
  const rows = [...model.rows];
  const [row] = rows.splice(from, 1);
  if (row !== undefined) rows.splice(Math.max(0, Math.min(rows.length, to)), 0, row);
  return { ...model, rows };
}

function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function vacantText(rows: number, limit: number): string {
  if (rows === 0) return "Select a card on the canvas, then select the star to add it to Focus.";
  const left = limit - rows;
  return left === 1 ? "1 space left" : `${left} spaces left`;
}

function detailText(row: FocusRow): string {
  const card = row.card;
  const kind = kindLabels[displayKind(card)];
  const where = cardWhereText(card);
  if (row.place !== undefined) return [kind, where, row.place].filter(Boolean).join(" · ");
  return where ? `${kind} · ${where}` : cardKindLine(card);
}

/** A card's thumbnail: its cover when loaded, else its kind's icon on a blank. */
export function cardThumb(card: Card | undefined, kind: Card["type"] | undefined, url?: string) {
  const slot = el("div", "now-thumb-slot");
  const thumb = el("div", "now-thumb");
  const aspect = aspectForKind(kind ?? "task");
  thumb.style.aspectRatio = String(aspect);
  if (aspect > 1) thumb.classList.add("is-wide");
  if (url !== undefined) {
    const image = el("img", "now-thumb-image");
    image.src = url;
    image.alt = "";
    thumb.append(image);
  } else {
    thumb.classList.add("is-blank");
    if (card !== undefined && !isDerivedEstimate(card)) thumb.classList.add("is-manual");
    thumb.append(createIcon(kindIcons[card ? displayKind(card) : (kind ?? "task")]));
  }
  slot.append(thumb);
  return slot;
}

export class FocusPage {
  readonly element = el("aside", "now-page");
  private readonly sub = el("div", "now-sub");
  private readonly ask = el("div", "now-ask");
  private readonly list = el("ol", "now-list");
  private readonly foot = el("div", "now-foot");
  private readonly covers: CoverUrlCache;
  private model: FocusModel | undefined;
  private shownKey = "";
  private press: Press | undefined;
  private scrollFrame = 0;
  private scrollStep = 0;
  private focusId: string | undefined;
  /** Where each row stood on screen before a drop, for the rebuilt rows to glide from. */
  private settle: Map<string, number> | undefined;
  /** Until then rows are gliding, and a rebuild carries them on from where they are. */
  private glidingUntil = 0;
  private rowIds: string[] = [];
  private readonly canvasOf = new Map<string, string>();
  private selection: string | undefined;

  constructor(
    private readonly intents: FocusIntents,
    headButtons: HTMLElement[],
  ) {
    this.element.setAttribute("aria-label", "Focus");
    const head = el("div", "now-head");
    const star = el("span", "now-star");
    star.append(createIcon("star"));
    head.append(star, el("h2", "now-title", "Focus"), ...headButtons);
    this.ask.setAttribute("role", "status");
    this.ask.hidden = true;
    this.list.setAttribute("aria-label", "Cards in Focus");
    this.element.append(head, this.sub, this.ask, this.list, this.foot);
    this.covers = new CoverUrlCache(
      (card) => this.intents.coverBytes(card, this.canvasOf.get(card.id) ?? ""),
      () => this.redraw(),
    );
    this.element.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && this.model?.asking) {
        event.preventDefault();
        event.stopPropagation();
        this.intents.endAsk();
      }
    });
  }

  render(model: FocusModel): void {
    this.model = model;
    if (this.press?.dragging) return;
    for (const row of model.rows) this.canvasOf.set(row.card.id, row.canvasId);
    const urls = model.rows.map((row) => this.covers.get(row.card) ?? null);
    const key = JSON.stringify([model, urls]);
    if (key === this.shownKey) return;
    this.shownKey = key;
    if (this.settle === undefined && performance.now() < this.glidingUntil)
      this.settle = this.rowTops();
    this.covers.keepOnly(model.rows.map((row) => row.card));
    this.rowIds = model.rows.map((row) =>
      cardRefKey({ canvasId: row.canvasId, cardId: row.card.id }),
    );
    const visible = Math.max(1, Math.min(model.limit, maxVisibleRows));
    this.element.style.setProperty("--now-rows", String(visible));
    this.sub.textContent = focusSubText(model);
    this.renderAsk(model);
    this.renderRows(model, urls);
    this.renderFoot(model);
    this.markSelection(this.selection, true);
    this.glideFromSettle();
    if (this.focusId !== undefined) {
      const row = this.rowElement(this.focusId);
      this.focusId = undefined;
      row?.focus({ preventScroll: false });
    }
  }

  /** Shows the last model again, for instance after a cover loaded. */
  redraw(): void {
    this.shownKey = "";
    if (this.model) this.render(this.model);
  }

  markSelection(key: string | undefined, force = false): void {
    if (key === this.selection && !force) return;
    this.selection = key;
    for (const row of this.list.querySelectorAll<HTMLElement>(".now-row"))
      row.classList.toggle("is-selected", row.dataset.id === key);
  }

  focusAsk(): void {
    this.ask.querySelector<HTMLButtonElement>("button")?.focus({ preventScroll: true });
  }

  private rowElement(key: string): HTMLElement | undefined {
    return [...this.list.querySelectorAll<HTMLElement>(".now-row")].find(
      (r) => r.dataset.id === key,
    );
  }

  private renderAsk(model: FocusModel): void {
    const asking = model.asking;
    this.ask.replaceChildren();
    this.ask.hidden = asking === undefined;
    this.sub.hidden = asking !== undefined;
    this.list.classList.toggle("is-replacing", asking?.replacing !== undefined);
    if (asking === undefined) return;
    const text = el("p", "now-ask-text", focusAskText(model));
    const buttons = el("div", "now-ask-keys");
    const button = (label: string, onClick: () => void) => {
      const key = el("button", "flat now-ask-key", label);
      key.type = "button";
      key.addEventListener("click", onClick);
      return key;
    };
    if (asking.replacing) buttons.append(button("Cancel", () => this.intents.endAsk()));
    else {
      const openSettings = this.intents.openSettings;
      if (openSettings)
        buttons.append(
          button("Settings", () => {
            this.intents.endAsk();
            openSettings();
          }),
        );
      buttons.append(button("OK", () => this.intents.endAsk()));
    }
    this.ask.append(text, buttons);
  }

  private renderRows(model: FocusModel, urls: (string | null)[]): void {
    const rows = model.rows.map((row, i) => this.rowOf(row, i, urls[i] ?? undefined));
    const vacant = Math.max(0, model.limit - model.rows.length);
    for (let i = 0; i < vacant; i++) {
      const item = el("li", "now-vacant");
      item.setAttribute("aria-hidden", "true");
      if (i === 0) {
        const star = el("span", "now-vacant-star");
        star.append(createIcon("star"));
        item.append(
          star,
          el("span", "now-vacant-text", vacantText(model.rows.length, model.limit)),
        );
      }
      rows.push(item);
    }
    this.list.replaceChildren(...rows);
  }

  private rowOf(row: FocusRow, index: number, url: string | undefined): HTMLElement {
    const ref = { canvasId: row.canvasId, cardId: row.card.id };
    const item = el("li", "now-row");
    item.tabIndex = 0;
    item.dataset.id = cardRefKey(ref);
    setTooltip(item, row.card.title);
    const grip = el("span", "now-grip");
    grip.append(createIcon("grid"));
    const text = el("div", "now-text");
    const timing = el("div", "now-timing");
    const meter = el("span", "now-meter");
    const fill = el("span", "now-meter-fill");
    fill.style.width = `${Math.round(row.fill * 100)}%`;
    meter.append(fill);
    timing.append(meter, el("span", "now-left", `${hoursLeftText(row.left)} left`));
    if (row.when !== "") timing.append(" · ", el("span", "now-when", row.when));
    text.append(
      el("div", "now-row-title", row.card.title),
      el("div", "now-detail", detailText(row)),
      timing,
    );
    const remove = createIconButton(`Remove ${row.card.title} from Focus`, "close", () =>
      this.intents.remove(ref),
    );
    remove.className = "flat now-remove";
    setTooltip(remove, "Remove from Focus");
    remove.addEventListener("pointerdown", (event) => event.stopPropagation());
    item.append(grip, cardThumb(row.card, row.card.type, url), text, remove);
    this.bindRow(item, ref, index);
    return item;
  }

  private bindRow(item: HTMLElement, ref: CardRef, index: number): void {
    item.addEventListener("pointerenter", () => {
      if (this.press === undefined) this.intents.hover?.(ref, true);
    });
    item.addEventListener("pointerleave", () => this.intents.hover?.(ref, false));
    item.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      this.intents.openMenu?.(ref, { x: event.clientX, y: event.clientY });
    });
    item.addEventListener("pointerdown", (event) => this.startPress(event, item, ref, index));
    item.addEventListener("keydown", (event) => this.rowKey(event, ref, index));
  }

  private choose(ref: CardRef): void {
    if (this.model?.asking?.replacing) this.intents.replace(ref);
    else this.intents.go(ref);
  }

  private rowKey(event: KeyboardEvent, ref: CardRef, index: number): void {
    const rows = [...this.list.querySelectorAll<HTMLElement>(".now-row")];
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (step !== 0 && event.altKey) {
      if (this.model?.asking) return;
      const target = index + step;
      if (target >= 0 && target < rows.length) {
        this.focusId = cardRefKey(ref);
        this.intents.move(ref, target);
      }
    } else if (step !== 0) {
      rows[index + step]?.focus();
    } else if (event.key === "Enter") {
      this.choose(ref);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      const next = rows[index + 1] ?? rows[index - 1];
      this.focusId = next?.dataset.id;
      this.intents.remove(ref);
    } else return;
    event.preventDefault();
    event.stopPropagation();
  }

  private startPress(event: PointerEvent, row: HTMLElement, ref: CardRef, index: number): void {
    if (event.button !== 0 || this.press !== undefined) return;
    row.setPointerCapture?.(event.pointerId);
    const press: Press = {
      row,
      ref,
      index,
      pointerId: event.pointerId,
      startY: event.clientY,
      startScroll: this.list.scrollTop,
      dragging: false,
      target: index,
    };
    this.press = press;
    let lastY = event.clientY;
    const offsetFor = (y: number) => {
      const count = this.rowIds.length;
      const raw = y - press.startY + (this.list.scrollTop - press.startScroll);
      const low = -index * nowRowHeightPx;
      const high = (count - 1 - index) * nowRowHeightPx;
      return Math.min(high, Math.max(low, raw));
    };
    const moveTo = (y: number) => {
      lastY = y;
      if (!press.dragging) {
        if (this.model?.asking || Math.abs(y - press.startY) < dragThresholdPx) return;
        press.dragging = true;
        row.classList.add("is-lifted");
        this.list.classList.add("is-sorting");
        this.intents.hover?.(ref, false);
      }
      const offset = offsetFor(y);
      press.target = index + Math.round(offset / nowRowHeightPx);
      row.style.transform = `translateY(${offset}px)`;
      this.shiftRows(index, press.target);
      this.edgeScroll(y, () => moveTo(lastY));
    };
    const onMove = (e: PointerEvent) => {
      if (e.pointerId === press.pointerId) moveTo(e.clientY);
    };
    const finish = (e: PointerEvent, cancelled: boolean) => {
      if (e.pointerId !== press.pointerId) return;
      row.removeEventListener("pointermove", onMove);
      row.removeEventListener("pointerup", onUp);
      row.removeEventListener("pointercancel", onCancel);
      this.stopEdgeScroll();
      this.press = undefined;
      const moved = press.dragging && !cancelled && press.target !== index;
      this.list.classList.remove("is-sorting");
      if (press.dragging) this.settle = this.rowTops();
      if (!press.dragging && !cancelled) {
        this.choose(ref);
        this.redraw();
      } else if (moved && this.model) {
        // The list is rebuilt in its new order at once, so the row glides from where it was
        // dropped; the owner's model, when it comes, is the same and changes nothing.
        this.shownKey = "";
        this.render(withRowMoved(this.model, index, press.target));
        this.intents.move(ref, press.target);
      } else this.redraw();
    };
    const onUp = (e: PointerEvent) => finish(e, false);
    const onCancel = (e: PointerEvent) => finish(e, true);
    row.addEventListener("pointermove", onMove);
    row.addEventListener("pointerup", onUp);
    row.addEventListener("pointercancel", onCancel);
  }

  private rowTops(): Map<string, number> {
    const tops = new Map<string, number>();
    for (const row of this.list.querySelectorAll<HTMLElement>(".now-row"))
      if (row.dataset.id !== undefined) tops.set(row.dataset.id, row.getBoundingClientRect().top);
    return tops;
  }

  /** Rows of the rebuilt list glide from where they stood before it to their places. */
  private glideFromSettle(): void {
    const tops = this.settle;
    this.settle = undefined;
    if (tops === undefined || prefersReducedMotion()) return;
    for (const row of this.list.querySelectorAll<HTMLElement>(".now-row")) {
      const from = row.dataset.id === undefined ? undefined : tops.get(row.dataset.id);
      if (from === undefined || typeof row.animate !== "function") continue;
      const offset = from - row.getBoundingClientRect().top;
      if (Math.abs(offset) < 0.5) continue;
      this.glidingUntil = performance.now() + settleMs;
      row.animate([{ transform: `translateY(${offset}px)` }, { transform: "translateY(0)" }], {
        duration: settleMs,
        easing: "ease-out",
      });
    }
  }

  /** Every row between the lifted row's place and its target moves one row toward the gap. */
  private shiftRows(from: number, to: number): void {
    const rows = [...this.list.querySelectorAll<HTMLElement>(".now-row")];
    rows.forEach((row, i) => {
      if (i === from) return;
      let shift = 0;
      if (to > from && i > from && i <= to) shift = -nowRowHeightPx;
      if (to < from && i < from && i >= to) shift = nowRowHeightPx;
      row.style.transform = shift === 0 ? "" : `translateY(${shift}px)`;
    });
  }

  private edgeScroll(y: number, again: () => void): void {
    const box = this.list.getBoundingClientRect();
    const step =
      y < box.top + edgeScrollZonePx
        ? -edgeScrollStepPx
        : y > box.bottom - edgeScrollZonePx
          ? edgeScrollStepPx
          : 0;
    this.scrollStep = step;
    if (step === 0) return this.stopEdgeScroll();
    if (this.scrollFrame !== 0) return;
    const tick = () => {
      this.scrollFrame = 0;
      const before = this.list.scrollTop;
      this.list.scrollTop += this.scrollStep;
      if (this.list.scrollTop === before || this.press === undefined) return;
      again();
      if (this.scrollFrame === 0) this.scrollFrame = requestAnimationFrame(tick);
    };
    this.scrollFrame = requestAnimationFrame(tick);
  }

  private stopEdgeScroll(): void {
    if (this.scrollFrame !== 0) cancelAnimationFrame(this.scrollFrame);
    this.scrollFrame = 0;
    this.scrollStep = 0;
  }

  private renderFoot(model: FocusModel): void {
    const total = el("div", "now-total");
    total.append(
      el("span", "now-total-hours", hoursLeftText(model.hoursLeft)),
      el("span", "now-total-label", "left in Focus"),
    );
    this.foot.replaceChildren(
      total,
      ...model.footLines.map((line) => el("p", "now-foot-line", line)),
    );
  }
}
