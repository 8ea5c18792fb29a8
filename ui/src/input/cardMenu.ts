// The card menu: a context menu with one submenu, opened at a point for a card. When the card
// belongs to a multiple selection, its Focus, archive and delete entries act on all of it.
import { isWebAddress, openExternalUrl, shellCan } from "../shell";
import type { CanvasController } from "../canvas/controller";
import { createIcon } from "../model/icons";
import { cardMenuEntries } from "./menuEntries";
import type { MenuActions, MenuChoice, MenuEntry } from "./menuEntries";
import type { CardOffers } from "./openers";
import { clamp, stageMarginPx } from "./placement";

/** A submenu overlaps its menu by this much. */
export const submenuOverlapPx = 4;

export interface PopOutHooks {
  isOut(cardId: string): boolean;
  popOut(cardId: string): void;
  putBack(cardId: string): void;
}

export interface CardMenuHooks {
  offers: CardOffers;
  deleteCards(ids: string[], primary: string): void;
  setHours(cardId: string): void;
  popOut?: PopOutHooks;
}

function menuButton(label: string, role: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "menu-item";
  button.setAttribute("role", role);
  const text = document.createElement("span");
  text.textContent = label;
  button.append(text);
  return button;
}

export class CardMenu {
  readonly element: HTMLDivElement;
  readonly sub: HTMLDivElement;
  cardId: string | null = null;
  subOwner: HTMLElement | null = null;
  /** Where the open menu was asked for, kept to place it again when its size changes. */
  private point: { x: number; y: number } | null = null;

  constructor(
    private readonly stage: HTMLElement,
    private readonly controller: CanvasController,
    private readonly hooks: CardMenuHooks,
  ) {
    this.element = document.createElement("div");
    this.element.className = "menu";
    this.element.setAttribute("role", "menu");
    this.element.hidden = true;
    this.sub = document.createElement("div");
    this.sub.className = "menu menu-sub";
    this.sub.setAttribute("role", "menu");
    this.sub.hidden = true;
    this.element.append(this.sub);
    stage.append(this.element);
    // A menu opened before its font arrived grows when the font lands: place it again then, so
    // that it stays inside the stage.
    if (typeof ResizeObserver === "function") {
      const resized = new ResizeObserver(() => {
        if (this.point === null) return;
        this.place(this.point);
        if (this.subOwner !== null) this.placeSub(this.subOwner);
      });
      resized.observe(this.element);
      resized.observe(this.sub);
    }
    // Enter and Space activate the focused entry; the canvas's key map must not take them.
    this.element.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") event.stopPropagation();
    });
    this.bindClosing();
  }

  get isOpen(): boolean {
    return this.cardId !== null;
  }

  private bindClosing(): void {
    const outside = (event: Event) => {
      if (this.isOpen && !this.element.contains(event.target as Node)) this.close();
    };
    // Heard as the press bubbles, so that a press the resize grip keeps to itself leaves it open.
    window.addEventListener("pointerdown", outside);
    // The same wheel event and Escape still reach the canvas and the key map.
    window.addEventListener("wheel", () => this.close(), { capture: true, passive: true });
    window.addEventListener("blur", () => this.close());
    window.addEventListener(
      "keydown",
      (event) => {
        if (event.key !== "Escape" || !this.isOpen) return;
        event.preventDefault();
        if (this.subOwner !== null) this.closeSub(true);
        else this.close();
      },
      true,
    );
  }

  private actions(): MenuActions {
    const c = this.controller;
    const popOut = this.hooks.popOut;
    return {
      openContent: (id) => c.content.openContent(id),
      openExternal: (url) => {
        if (isWebAddress(url)) void openExternalUrl(url);
      },
      openNotes: (id) => c.content.openCard(id, "notes"),
      setDone: (id, done) => c.model.setDone(id, done),
      setNow: (ids, add) => c.model.setNow(ids, add),
      popOut: popOut && ((id) => popOut.popOut(id)),
      putBack: popOut && ((id) => popOut.putBack(id)),
      editUnits: (id) => c.content.editUnits(id),
      setPositionTracking: (id, on) => c.model.setPositionTracking(id, on),
      setReadingSpeed: (id, speed) => c.model.setReadingSpeed(id, speed),
      setHours: (id) => this.hooks.setHours(id),
      sizeToContent: (id) => void c.content.sizeToContent(id),
      revealCard: (id) => c.content.revealCard(id),
      findTitle: (id) => c.content.findTitle(id),
      archiveCards: (ids) => c.model.archiveCards(ids),
      deleteCards: (ids, primary) => this.hooks.deleteCards(ids, primary),
    };
  }

  /** Opens the menu for a card at a point in page coordinates. */
  open(cardId: string, point: { x: number; y: number }): void {
    const card = this.controller.scene.cards.get(cardId);
    if (card === undefined) return;
    this.cardId = cardId;
    const selection = this.controller.selectedIds;
    const targets = selection.has(cardId) ? [...selection] : [cardId];
    const entries = cardMenuEntries(
      card,
      {
        targets,
        inFocus: this.controller.nowIds.includes(cardId),
        inShell: shellCan("open_in_data_folder"),
        isOut: this.hooks.popOut?.isOut(cardId),
        speedChoices: this.controller.model.speedChoices(cardId),
        offers: this.hooks.offers,
      },
      this.actions(),
    );
    this.closeSub(false);
    this.element.replaceChildren(...entries.map((entry) => this.entryElement(entry)), this.sub);
    this.element.hidden = false;
    this.point = point;
    this.place(point);
    this.element.querySelector<HTMLElement>(".menu-item")?.focus();
  }

  private entryElement(entry: MenuEntry): HTMLElement {
    if (entry.kind === "separator") {
      const line = document.createElement("div");
      line.className = "menu-separator";
      return line;
    }
    const button = menuButton(entry.label, "menuitem");
    button.prepend(createIcon(entry.icon));
    if (entry.danger) button.classList.add("is-danger");
    const choices = entry.choices;
    if (choices) {
      button.setAttribute("aria-haspopup", "menu");
      const chevron = createIcon("right");
      chevron.classList.add("menu-chevron");
      button.append(chevron);
      button.addEventListener("pointerenter", () => this.openSub(button, choices, false));
      button.addEventListener("click", () => this.openSub(button, choices, true));
      button.addEventListener("keydown", (event) => {
        if (event.key === "ArrowRight") this.openSub(button, choices, true);
      });
      return button;
    }
    button.addEventListener("pointerenter", () => this.closeSub(false));
    button.addEventListener("click", () => {
      this.close();
      entry.run?.();
    });
    return button;
  }

  private place(point: { x: number; y: number }): void {
    const box = this.stage.getBoundingClientRect();
    const m = stageMarginPx;
    const width = this.element.offsetWidth;
    const height = this.element.offsetHeight;
    const left = clamp(point.x - box.left, m, box.width - width - m);
    const top = clamp(point.y - box.top, m, box.height - height - m);
    this.element.style.left = `${Math.round(left)}px`;
    this.element.style.top = `${Math.round(top)}px`;
  }

  openSub(owner: HTMLElement, choices: MenuChoice[], focusFirst: boolean): void {
    if (this.subOwner !== owner) {
      this.subOwner?.classList.remove("is-open");
      this.subOwner = owner;
      owner.classList.add("is-open");
      this.sub.replaceChildren(...choices.map((choice) => this.choiceElement(choice)));
      this.sub.hidden = false;
      this.placeSub(owner);
    }
    if (focusFirst) this.sub.querySelector<HTMLElement>(".menu-item")?.focus();
  }

  private choiceElement(choice: MenuChoice): HTMLButtonElement {
    const button = menuButton(choice.label, "menuitemradio");
    button.setAttribute("aria-checked", choice.checked ? "true" : "false");
    const mark = choice.checked ? createIcon("check") : document.createElement("span");
    mark.classList.add("menu-mark");
    button.prepend(mark);
    const detail = document.createElement("span");
    detail.className = "menu-detail";
    detail.textContent = choice.detail;
    button.append(detail);
    button.addEventListener("click", () => {
      this.close();
      choice.run();
    });
    button.addEventListener("keydown", (event) => {
      if (event.key === "ArrowLeft") this.closeSub(true);
    });
    return button;
  }

  private placeSub(owner: HTMLElement): void {
    const stage = this.stage.getBoundingClientRect();
    const menuLeft = this.element.offsetLeft;
    const menuWidth = this.element.offsetWidth;
    const subWidth = this.sub.offsetWidth;
    const fitsRight =
      menuLeft + menuWidth + subWidth - submenuOverlapPx <= stage.width - stageMarginPx;
    const left = fitsRight ? menuWidth - submenuOverlapPx : submenuOverlapPx - subWidth;
    const lowest = stage.height - stageMarginPx - this.sub.offsetHeight - this.element.offsetTop;
    const top = Math.min(owner.offsetTop - submenuOverlapPx, lowest);
    this.sub.style.left = `${left}px`;
    this.sub.style.top = `${top}px`;
  }

  closeSub(focusOwner: boolean): void {
    const owner = this.subOwner;
    this.subOwner = null;
    this.sub.hidden = true;
    owner?.classList.remove("is-open");
    if (focusOwner) owner?.focus();
  }

  close(): void {
    if (!this.isOpen) return;
    this.cardId = null;
    this.point = null;
    this.closeSub(false);
    this.element.hidden = true;
  }

  cardRemoved(cardId: string): void {
    if (this.cardId === cardId) this.close();
  }
}
