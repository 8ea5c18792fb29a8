// Hours as area: one hour is one square canvas unit, each kind with its own shape.
import type { CardKind } from "./card";
import { minCardHours } from "./constants";
import { rectCenter, rectCenteredAt } from "./rect";
import type { Rect, Size } from "./rect";

/** Width ÷ height of a card of a kind; kinds without an entry use the task shape. */
const aspectByKind: Partial<Record<string, number>> = {
  task: 4 / 3,
  article: 4 / 3,
  course: 4 / 3,
  document: 3 / 4,
  book: 2 / 3,
  film: 2 / 3,
  series: 2 / 3,
  video: 16 / 9,
  playlist: 16 / 9,
  podcast: 1,
  audio: 1,
};

export const defaultAspect = 4 / 3;

export function aspectForKind(kind: CardKind | string): number {
  return aspectByKind[kind] ?? defaultAspect;
}

/** Hours as an area, never below the smallest card; hours that are not a number count as that. */
function areaOf(hours: number): number {
  return Number.isFinite(hours) ? Math.max(hours, minCardHours) : minCardHours;
}

export function sizeForHours(hours: number, aspect: number = defaultAspect): Size {
  const shape = Number.isFinite(aspect) && aspect > 0 ? aspect : defaultAspect;
  const area = areaOf(hours);
  const w = Math.sqrt(area * shape);
  return { w, h: area / w };
}

/**
 * A size that is not positive, or that holds less than the smallest card, made usable: grown in
 * its own shape to the smallest card (the smallest card's shape when it has none), so that its
 * area is still the card's hours. A size that holds enough is answered as it is.
 */
export function atLeastSmallestCard(size: Size): Size {
  const valid = Number.isFinite(size.w) && Number.isFinite(size.h) && size.w > 0 && size.h > 0;
  if (!valid) return sizeForHours(minCardHours, defaultAspect);
  const area = size.w * size.h;
  if (area >= minCardHours) return size;
  const grow = Math.sqrt(minCardHours / area);
  return { w: size.w * grow, h: size.h * grow };
}

/**
 * The most a drawn card's long side may be of its short side. A thinner strip can never be
 * brought close enough to write in: fitted into a window its screen area stays below the close-up
 * level's, so its writer would close on the first frame and the keys typed for it act on the
 * canvas. Three to one keeps the smallest card close at the deepest zoom in a window of 1280 ×
 * 800 with its chrome, and is wider than any kind's own shape.
 */
export const maxDrawnAspect = 3;

/**
 * The size of a card drawn as `size`: its area kept (its hours) in a shape no thinner than
 * `maxDrawnAspect`, and at least the smallest card.
 */
export function drawnCardSize(size: Size): Size {
  const valid = Number.isFinite(size.w) && Number.isFinite(size.h) && size.w > 0 && size.h > 0;
  if (!valid) return atLeastSmallestCard(size);
  const aspect = size.w / size.h;
  const kept = Math.min(maxDrawnAspect, Math.max(1 / maxDrawnAspect, aspect));
  if (kept === aspect) return atLeastSmallestCard(size);
  const area = size.w * size.h;
  const w = Math.sqrt(area * kept);
  return atLeastSmallestCard({ w, h: area / w });
}

export function rectHours(rect: Rect): number {
  return areaOf(rect.w * rect.h);
}

/** A rectangle of the given size with the same centre. */
export function centeredRect(rect: Rect, size: Size): Rect {
  return rectCenteredAt(rectCenter(rect), size);
}
