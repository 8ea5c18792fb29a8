// The title of the hovered card (or the one selected card) under it, whenever the card is
// drawn too small, or with its cover, to show its title itself.
import { carriesArrowDots, dotReachPastCardPx } from "../canvas/arrowDots";
import { worldRectToScreen } from "../canvas/camera";
import type { CanvasController } from "../canvas/controller";
import { cardFailureReason } from "../model/cardTexts";
import { clamp, stageMarginPx } from "./placement";

/** The label stands this far below (or above) its card, or beyond the card's arrow dot. */
export const hoverLabelGapPx = 8;

/**
 * How far the label stands from its card: a card big enough for arrow dots has one at the
 * middle of each side, where the label would stand, so the label keeps beyond it.
 */
function hoverLabelOffset(card: { w: number; h: number }): number {
  return carriesArrowDots(card) ? dotReachPastCardPx + hoverLabelGapPx / 2 : hoverLabelGapPx;
}

/** Where the label goes: under the card when it fits there, else above it. */
export function hoverLabelPlace(
  card: { x: number; y: number; w: number; h: number },
  label: { width: number; height: number },
  stage: { width: number; height: number },
): { left: number; top: number } {
  const m = stageMarginPx;
  const gap = hoverLabelOffset(card);
  const left = clamp(card.x + card.w / 2 - label.width / 2, m, stage.width - label.width - m);
  const below = card.y + card.h + gap;
  const top =
    below + label.height <= stage.height - m ? below : Math.max(m, card.y - label.height - gap);
  return { left, top };
}

/** Shows the card's title, and under it the reason a failed card has no time; answers what shows. */
function showLabelText(label: HTMLElement, title: string, reason: string | undefined): string {
  const key = reason === undefined ? title : `${title}\n${reason}`;
  if (label.dataset.shown === key) return key;
  label.dataset.shown = key;
  if (reason === undefined) {
    label.textContent = title;
    return key;
  }
  const why = document.createElement("div");
  why.className = "card-label-reason";
  why.textContent = reason;
  label.replaceChildren(title, why);
  return key;
}

export function bindHoverLabel(stage: HTMLElement, controller: CanvasController): void {
  const label = document.createElement("div");
  label.className = "card-label";
  label.setAttribute("aria-hidden", "true");
  label.hidden = true;
  stage.append(label);
  // The label's size, measured once for each text it shows: reading it lays out the page, which
  // must not happen in every frame of a zoom or a card's growth.
  let measured: { key: string; width: number; height: number } | null = null;
  document.fonts?.addEventListener("loadingdone", () => {
    measured = null;
  });
  controller.onFrame(() => {
    const single = controller.selectedIds.size === 1 ? controller.selectedId : null;
    const id = controller.hoverId ?? single;
    const card = id === null ? undefined : controller.scene.cards.get(id);
    const drawn = card !== undefined && controller.view.detailLevelOf(card.id) !== undefined;
    if (!drawn || controller.view.showsTitle(card.id)) {
      if (!label.hidden) label.hidden = true;
      return;
    }
    const key = showLabelText(label, card.title, cardFailureReason(card));
    if (label.hidden) label.hidden = false;
    if (measured?.key !== key) {
      measured = { key, width: label.offsetWidth, height: label.offsetHeight };
    }
    const { camera, viewport } = controller;
    const screen = worldRectToScreen(camera, viewport, card.rect);
    const { left, top } = hoverLabelPlace(screen, measured, {
      width: viewport.widthPx,
      height: viewport.heightPx,
    });
    label.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  });
}
