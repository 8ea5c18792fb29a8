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

export function rectHours(rect: Rect): number {
  return areaOf(rect.w * rect.h);
}

/** A rectangle of the given size with the same centre. */
export function centeredRect(rect: Rect, size: Size): Rect {
  return rectCenteredAt(rectCenter(rect), size);
}
