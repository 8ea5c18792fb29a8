// Where the floating views that stand by a card go: pure rules on screen rectangles.
import type { Rect } from "../model/rect";
import { ellipsize } from "../model/text";

/** Floating views keep this far inside the stage. */
export const stageMarginPx = 8;

/** Popovers stand this far from their card. */
export const popoverGapPx = 10;

export interface Size {
  width: number;
  height: number;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

/** A popover centred above its card, below it when there is no room above, inside the view. */
export function popoverPlace(card: Rect, box: Size, view: Size): { left: number; top: number } {
  const m = stageMarginPx;
  const left = clamp(
    card.x + card.w / 2 - box.width / 2,
    m,
    Math.max(m, view.width - box.width - m),
  );
  const above = card.y - popoverGapPx - box.height;
  const top = above >= m ? above : card.y + card.h + popoverGapPx;
  return { left, top: clamp(top, m, view.height - box.height - m) };
}

/** The text of the delete confirmation. */
export function deleteText(titles: readonly string[]): string {
  if (titles.length !== 1) return `Delete ${titles.length} cards?`;
  const title = titles[0].trim() || "this card";
  return `Delete “${ellipsize(title, deleteTitleLimit)}”?`;
}

/** Delete confirmations show at most this many characters of the card's title. */
export const deleteTitleLimit = 48;
