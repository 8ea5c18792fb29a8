// The card actions bar: a small toolbar that follows the one selected card above its top edge.
import { createKeyButton } from "../controls";
import { isWebAddress, openExternalUrl, shellCan } from "../shell";
import { detailAtLeast, worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import type { Card } from "../model/card";
import { browserUrl, cardTextFile, openModeOf } from "../model/cardOpen";
import { offersOpener, openerActions } from "./openers";
import type { CardOffers } from "./openers";
import { clamp, stageMarginPx } from "./placement";

/** The bar sits this far above its card. */
export const barGapPx = 20;
/** The "More" button opens the menu this far below its bottom-left corner. */
const moreMenuDropPx = 4;

export interface ActionsBarHooks {
  offers: CardOffers;
  openMenu(cardId: string, point: { x: number; y: number }): void;
  /** True while a popover stands by the card or a new card is being made. */
  yields(): boolean;
}

/** The key of what the bar shows; it is rebuilt only when this changes. */
export function barStateKey(card: Card, inFocus: boolean, writing: boolean): string {
  return [card.id, openModeOf(card) ?? "", browserUrl(card) ?? "", inFocus, writing].join("|");
}

export class CardActionsBar {
  readonly element: HTMLDivElement;
  stateKey = "";
  /**
   * The bar's size, measured once after it is built or shown again: reading it is a layout of
   * the page, which must not happen in every frame the bar follows a moving card.
   */
  private size: { width: number; height: number } | undefined;
  private shownTransform = "";

  constructor(
    stage: HTMLElement,
    private readonly controller: CanvasController,
    private readonly hooks: ActionsBarHooks,
  ) {
    this.element = document.createElement("div");
    this.element.className = "card-actions";
    this.element.setAttribute("role", "toolbar");
    this.element.setAttribute("aria-label", "Card actions");
    this.element.hidden = true;
    stage.append(this.element);
    controller.onFrame(() => this.update());
  }

  private shownCard(): Card | undefined {
    const c = this.controller;
    if (c.selectedId === null || c.selectedIds.size > 1 || this.hooks.yields()) return undefined;
    const card = c.scene.cards.get(c.selectedId);
    if (card === undefined || !detailAtLeast(c.view.detailLevelOf(card.id), "mid"))
      return undefined;
    return card;
  }

  update(): void {
    const card = this.shownCard();
    if (card === undefined) {
      this.element.hidden = true;
      this.stateKey = "";
      this.size = undefined;
      return;
    }
    const inFocus = this.controller.nowIds.includes(card.id);
    const writing = this.controller.content.isWriting(card.id);
    const key = barStateKey(card, inFocus, writing);
    if (key !== this.stateKey) {
      this.stateKey = key;
      this.build(card, inFocus, writing);
      this.size = undefined;
    }
    this.element.hidden = false;
    this.place(card);
  }

  private place(card: Card): void {
    const { camera, viewport } = this.controller;
    const screen = worldRectToScreen(camera, viewport, card.rect);
    this.size ??= { width: this.element.offsetWidth, height: this.element.offsetHeight };
    const { width, height } = this.size;
    const m = stageMarginPx;
    const left = clamp(screen.x + screen.w / 2 - width / 2, m, viewport.widthPx - width - m);
    const top = Math.max(m, screen.y - height - barGapPx);
    const transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
    if (transform === this.shownTransform) return;
    this.shownTransform = transform;
    this.element.style.transform = transform;
  }

  build(card: Card, inFocus: boolean, writing: boolean): void {
    const c = this.controller;
    const id = card.id;
    if (writing) {
      const finish = createKeyButton({
        label: "Finish",
        title: "Finish writing (Esc)",
        icon: "check",
        kind: "primary",
        size: "card",
        onClick: () => c.content.finishWriting(id),
      });
      this.element.replaceChildren(finish);
      return;
    }
    const keys: HTMLButtonElement[] = [];
    const key = (
      title: string,
      icon: Parameters<typeof createKeyButton>[0]["icon"],
      run: () => void,
    ) => createKeyButton({ title, icon, size: "card", onClick: run });
    if (cardTextFile(card) !== undefined)
      keys.push(key("Edit card text", "edit", () => c.content.editContent(id)));
    const mode = openModeOf(card);
    if (
      mode !== undefined &&
      offersOpener(mode, this.hooks.offers, shellCan("open_in_data_folder"))
    ) {
      const opener = openerActions[mode];
      const enter = mode === "reader" || mode === "player" ? " (Enter)" : "";
      keys.push(key(opener.title + enter, opener.icon, () => c.content.openContent(id)));
    }
    const url = browserUrl(card);
    if (url !== undefined && mode !== "browser" && isWebAddress(url)) {
      keys.push(key("Open in browser", "external", () => void openExternalUrl(url)));
    }
    const star = key(inFocus ? "Remove from Focus" : "Add to Focus", "star", () =>
      c.model.setNow([id], !inFocus),
    );
    star.classList.toggle("is-starred", inFocus);
    star.setAttribute("aria-pressed", inFocus ? "true" : "false");
    keys.push(star);
    const more = key("More", "more", () => {
      const box = more.getBoundingClientRect();
      this.hooks.openMenu(id, { x: box.left, y: box.bottom + moreMenuDropPx });
    });
    keys.push(more);
    this.element.replaceChildren(...keys);
  }
}
