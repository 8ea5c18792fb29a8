// The Focus key in the stage's top-right corner, with its count, and the Focus page it opens:
// the list across canvases, refreshed as the open canvas changes, and the question asked
// when a card does not fit.
import type { CanvasController } from "../canvas/controller";
import { createKeyButton, setKeyPressed } from "../controls";
import type { Card } from "../model/card";
import { createCloseButton, createIconButton } from "../model/icons";
import { cardRefKey, type CardRef } from "../storage/cardRefs";
import type { FocusCoordinator } from "./focusCoordinator";
import { buildFocusModel, type CanvasSnapshot, type FocusModel } from "./focusModel";
import { FocusPage, type FocusIntents } from "./focusPage";

/** The page's width plus the inset on both sides, kept free at the canvas's right edge. */
export const focusPageInsetPx = 344;

export interface FocusCornerHooks {
  openMenu?(cardId: string, point: { x: number; y: number }): void;
  coverBytes(card: Card, canvasId: string): Promise<Uint8Array | undefined>;
  /** The settings panel at its general page; the ask offers it only when given. */
  openSettings?(): void;
  across(): FocusCoordinator | undefined;
  /** The open canvas's title and groups, read from the live scene. */
  openCanvas(): Pick<CanvasSnapshot, "id" | "title" | "groups">;
}

/** The detached Focus pad as the corner sees it: the window that shows the list when it is out. */
export interface FocusPadLink {
  readonly isOut: boolean;
  popOut(): void;
  putBack(): void;
  send(model: FocusModel): void;
  focus(): void;
}

/** With the pad out, a render runs at the latest after this long, frames or not. */
const padRenderDelayMs = 50;

const padKeyTitles = { in: "Pop out", out: "Put back" } as const;

export class FocusCorner {
  readonly corner = document.createElement("div");
  private readonly toggleKey: HTMLButtonElement;
  private readonly view: FocusPage;
  private scheduled = false;
  private open = false;
  private cardCount = 0;
  private asking: { ids: string[]; room: number } | null = null;
  private readonly visibilityListeners: ((shown: boolean) => void)[] = [];
  private stopWatchingPresses: (() => void) | undefined;
  private readonly popOutKey: HTMLButtonElement;
  private pad: FocusPadLink | null = null;
  private detached = false;
  /** The JSON text of the model the pad was sent last. */
  private sentKey: string | undefined;
  /** What the Focus page asks of the list; the pad's actions go through the same intents. */
  readonly intents: FocusIntents;

  constructor(
    parent: HTMLElement,
    private readonly app: CanvasController,
    private readonly events: () => readonly unknown[],
    private readonly hooks: FocusCornerHooks,
  ) {
    this.corner.className = "now-corner";
    this.toggleKey = createKeyButton({
      title: "Focus",
      label: "Focus",
      icon: "star",
      badge: "",
      onClick: () => this.toggle(),
    });
    this.toggleKey.classList.add("now-key");
    this.toggleKey.setAttribute("aria-controls", "now-page");
    const close = createCloseButton("Hide Focus", () => this.toggle());
    close.classList.add("now-close");
    this.popOutKey = createIconButton(padKeyTitles.in, "popOut", () => {
      if (this.pad?.isOut) this.pad.putBack();
      else this.pad?.popOut();
    });
    this.popOutKey.classList.add("close-button", "now-pop-out");
    this.popOutKey.hidden = true;
    this.intents = this.makeIntents();
    this.view = new FocusPage(this.intents, [this.popOutKey, close]);
    this.view.element.id = "now-page";
    this.view.element.hidden = true;
    this.corner.append(this.toggleKey, this.view.element);
    parent.append(this.corner);
    this.subscribe();
    this.updateKey();
  }

  get isOpen(): boolean {
    return this.open;
  }

  onVisibilityChange(callback: (shown: boolean) => void): void {
    this.visibilityListeners.push(callback);
  }

  toggle(): void {
    if (this.open) this.hide();
    else this.show();
  }

  show(): void {
    if (this.open) return;
    this.open = true;
    this.view.element.hidden = false;
    setKeyPressed(this.toggleKey, true);
    this.app.motion.setViewInset("right", focusPageInsetPx);
    this.view.markSelection(this.selectedKey(), true);
    this.render();
    for (const listener of this.visibilityListeners) listener(true);
  }

  hide(): void {
    if (!this.open) return;
    this.endAsk();
    this.open = false;
    this.view.element.hidden = true;
    setKeyPressed(this.toggleKey, false);
    this.app.motion.setViewInset("right", 0);
    for (const listener of this.visibilityListeners) listener(false);
  }

  /** Links the Focus pad: the page's pop-out key then shows. */
  setPad(pad: FocusPadLink): void {
    this.pad = pad;
    this.popOutKey.hidden = false;
  }

  get isDetached(): boolean {
    return this.detached;
  }

  /** From now on the list also renders for the pad (out), or no longer (in). */
  setDetached(out: boolean): void {
    if (out === this.detached) return;
    this.detached = out;
    this.corner.classList.toggle("is-out", out);
    const title = out ? padKeyTitles.out : padKeyTitles.in;
    this.popOutKey.title = title;
    this.popOutKey.setAttribute("aria-label", title);
    this.popOutKey.classList.toggle("is-active", out);
    this.popOutKey.setAttribute("aria-pressed", String(out));
    this.resend();
  }

  /** The pad gets the current model on the next render, even when it did not change. */
  resend(): void {
    this.sentKey = undefined;
    this.refresh();
  }

  refresh(): void {
    this.updateKey();
    if (!(this.open || this.detached) || this.scheduled) return;
    this.scheduled = true;
    const run = () => {
      if (!this.scheduled) return;
      this.scheduled = false;
      this.render();
    };
    requestAnimationFrame(run);
    // A hidden main window gets no animation frames, but the pad must still hear of changes.
    if (this.detached) setTimeout(run, padRenderDelayMs);
  }

  updateKey(): void {
    const across = this.hooks.across();
    const total = this.app.nowIds.length + (across?.othersCount ?? 0);
    const limit = across?.limit ?? this.app.nowCapacity;
    const badge = this.toggleKey.querySelector<HTMLElement>(".key-badge");
    if (badge) {
      badge.textContent = total > 0 ? String(total) : "";
      badge.hidden = total === 0;
    }
    const label = `Focus (${total} of ${limit} cards)`;
    this.toggleKey.title = label;
    this.toggleKey.setAttribute("aria-label", label);
  }

  startAsk(ids: string[], room: number): void {
    this.asking = { ids, room };
    this.corner.classList.add("is-asking");
    // With the pad out and the main window in the background, the pad alone asks.
    const inPad = this.detached && !this.open && !document.hasFocus();
    if (!inPad) this.show();
    this.watchOutsidePresses();
    this.render();
    if (inPad) this.pad?.focus();
    else this.view.focusAsk();
  }

  endAsk(): void {
    if (this.asking === null) return;
    this.asking = null;
    this.corner.classList.remove("is-asking");
    this.stopWatchingPresses?.();
    this.stopWatchingPresses = undefined;
    if (this.view.element.contains(document.activeElement))
      (document.activeElement as HTMLElement).blur();
    this.shownAgain();
  }

  render(): void {
    if (!this.open && !this.detached) return;
    const model = this.model();
    if (this.open) this.view.render(model);
    if (this.detached && this.pad) {
      const key = JSON.stringify(model);
      if (key !== this.sentKey) {
        this.sentKey = key;
        this.pad.send(model);
      }
    }
  }

  /** The model the page shows now. */
  model(): FocusModel {
    const across = this.hooks.across();
    const open = this.hooks.openCanvas();
    const live: CanvasSnapshot = {
      ...open,
      title: across?.openCanvasTitle ?? open.title,
      cards: this.app.allCards,
      events: [...this.events()],
    };
    const order: CardRef[] = across
      ? across.order()
      : this.app.nowIds.map((cardId) => ({ canvasId: open.id, cardId }));
    return buildFocusModel({
      canvases: [live, ...(across?.otherCanvases() ?? [])],
      openCanvasId: open.id,
      severalCanvases: across?.severalCanvases ?? false,
      order,
      limit: across?.limit ?? this.app.nowCapacity,
      asking: this.asking ?? undefined,
      now: Date.now(),
    });
  }

  private shownAgain(): void {
    this.refresh();
  }

  private selectedKey(): string | undefined {
    const id = this.app.selectedId;
    return id === null
      ? undefined
      : cardRefKey({ canvasId: this.hooks.openCanvas().id, cardId: id });
  }

  private watchOutsidePresses(): void {
    if (this.stopWatchingPresses) return;
    const onPress = (event: PointerEvent) => {
      if (!this.view.element.contains(event.target as Node)) this.endAsk();
    };
    window.addEventListener("pointerdown", onPress, true);
    this.stopWatchingPresses = () => window.removeEventListener("pointerdown", onPress, true);
  }

  private onOpenCanvas(ref: CardRef): boolean {
    return ref.canvasId === this.hooks.openCanvas().id;
  }

  private makeIntents(): FocusIntents {
    return {
      coverBytes: (card, canvasId) => this.hooks.coverBytes(card, canvasId),
      go: (ref) => {
        const across = this.hooks.across();
        if (across) {
          across.go(ref).catch((error: unknown) => console.error(error));
          return;
        }
        this.app.view.select(ref.cardId);
        this.app.motion.fitCard(ref.cardId);
      },
      remove: (ref) => {
        if (this.onOpenCanvas(ref)) this.app.model.setNow([ref.cardId], false);
        else this.hooks.across()?.removeElsewhere(ref);
      },
      move: (ref, index) => {
        const across = this.hooks.across();
        if (across) across.move(ref, index);
        else this.app.model.moveInNow(ref.cardId, index);
      },
      replace: (ref) => {
        const asking = this.asking;
        if (asking === null || asking.ids.length !== 1) return;
        const across = this.hooks.across();
        const cardId = asking.ids[0];
        if (across) across.replace(ref, cardId);
        else this.app.model.replaceInNow(ref.cardId, cardId);
      },
      endAsk: () => this.endAsk(),
      openSettings: this.hooks.openSettings && (() => this.hooks.openSettings?.()),
      openMenu: (ref, point) => {
        if (this.onOpenCanvas(ref)) this.hooks.openMenu?.(ref.cardId, point);
      },
      hover: (ref, on) => {
        if (!this.onOpenCanvas(ref)) return;
        if (on) this.app.view.setHover(ref.cardId);
        else if (this.app.hoverId === ref.cardId) this.app.view.setHover(null);
      },
    };
  }

  private subscribe(): void {
    const app = this.app;
    app.onNowChange((ids, byUser) => {
      if (byUser && this.cardCount === 0 && ids.length > 0) this.show();
      this.cardCount = ids.length;
      this.endAsk();
      this.refresh();
    });
    app.onNowFull((wanted, room) => this.startAsk(wanted, room));
    const later = () => this.refresh();
    app.onCardChange(later);
    app.onCardRemove(later);
    app.onGroupsChange(later);
    app.onProgress(later);
    app.onFrame(() => {
      if (this.open) this.view.markSelection(this.selectedKey());
    });
  }
}
