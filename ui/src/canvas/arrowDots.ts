// Where the ink tool's arrow dots stand round a card: the ink tool places them, and the views
// that stand by a card keep clear of them.

/** Cards smaller than this on their shorter side (px) get no arrow dots. */
export const minDotCardPx = 34;
/** Dots sit this far outside the middle of each side of the card (px). */
export const dotOffsetPx = 13;
/** The ring a dot is drawn as is this wide (px), as the ink style sheet draws it. */
export const dotRingPx = 11;
/** How far past a card's side its dots are drawn (px). */
export const dotReachPastCardPx = dotOffsetPx + dotRingPx / 2;

/** Whether a card of this size on screen gets arrow dots when the pointer comes near. */
export function carriesArrowDots(screen: { w: number; h: number }): boolean {
  return Math.min(screen.w, screen.h) >= minDotCardPx;
}
