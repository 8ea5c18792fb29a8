// The done mark's timeline and placement, the lift motion of held cards, and the three
// edits of a Focus list. Both card drawers use the same mark so a card looks the same at
// every detail level.
import { easeInOutCubic } from "./camera";
import type { Point } from "../model/rect";

export interface DoneMarkState {
  shown: number;
  scale: number;
  tick: number;
  travel: number;
}

/** The resting size of the mark and its distance from the card's bottom and right edges. */
export interface DoneMarkLayout {
  sizePx: number;
  insetPx: number;
}

export interface DoneMarkPlacement {
  centreXPx: number;
  centreYPx: number;
  sizePx: number;
}

export const restingDoneMark: Readonly<DoneMarkState> = Object.freeze({
  shown: 1,
  scale: 1,
  tick: 1,
  travel: 1,
});

/** From this time after a card became done its mark rests in the corner. */
export const doneMarkDurationMs = 1190;

/** The mark fades in over this time. */
const fadeInMs = 140;
/** The mark grows, overshoots and settles over this time. */
const growMs = 360;
/** The tick is drawn between these times. */
const tickStartMs = 200;
const tickMs = 300;
/** The mark travels from the centre to the corner between these times. */
const travelStartMs = 850;
const travelMs = doneMarkDurationMs - travelStartMs;
/** The mark starts at this share of its size. */
const startScale = 0.4;
/** While in the centre the mark may grow to this multiple of its resting size... */
const centreGrowth = 2.4;
/** ...but no larger than this share of the card's shorter side. */
const centreShare = 0.6;

/** The mark's 48 x 48 box: ring and tick, also as an SVG path for the close-up card. */
export const doneMarkBox = 48;
export const doneMarkRing = Object.freeze({ cx: 24, cy: 24, r: 21 });
export const checkPoints: readonly Point[] = Object.freeze([
  { x: 14.5, y: 25 },
  { x: 21, y: 31.5 },
  { x: 34, y: 17.5 },
]);
/** The tick as SVG path data, from the same points the canvas strokes. */
export const checkPathData = checkPoints
  .map((p, i) => `${i === 0 ? "M" : "L"}${p.x} ${p.y}`)
  .join("");

function unit(x: number): number {
  return Math.min(1, Math.max(0, x));
}

function backOut(x: number): number {
  return 1 + 2.9 * Math.pow(x - 1, 3) + 1.9 * Math.pow(x - 1, 2);
}

/** The mark's state at that time since the card became done (negative counts as 0). */
export function doneMarkState(elapsedMs: number): DoneMarkState {
  const t = Math.max(0, elapsedMs);
  if (t >= doneMarkDurationMs || Number.isNaN(elapsedMs)) return { ...restingDoneMark };
  return {
    shown: unit(t / fadeInMs),
    scale: startScale + (1 - startScale) * backOut(unit(t / growMs)),
    tick: 1 - Math.pow(1 - unit((t - tickStartMs) / tickMs), 3),
    travel: easeInOutCubic(unit((t - travelStartMs) / travelMs)),
  };
}

export function doneMarkPlacement(
  layout: DoneMarkLayout,
  cardWidthPx: number,
  cardHeightPx: number,
  state: DoneMarkState,
): DoneMarkPlacement {
  const big = Math.max(
    layout.sizePx,
    Math.min(layout.sizePx * centreGrowth, centreShare * Math.min(cardWidthPx, cardHeightPx)),
  );
  const restX = cardWidthPx - layout.insetPx - layout.sizePx / 2;
  const restY = cardHeightPx - layout.insetPx - layout.sizePx / 2;
  const startX = cardWidthPx / 2;
  const startY = cardHeightPx / 2;
  return {
    centreXPx: startX + (restX - startX) * state.travel,
    centreYPx: startY + (restY - startY) * state.travel,
    sizePx: (big + (layout.sizePx - big) * state.travel) * state.scale,
  };
}

function distance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

function along(a: Point, b: Point, length: number): Point {
  const total = distance(a, b);
  const t = total === 0 ? 0 : length / total;
  return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
}

/** The points of the part of the tick drawn at a progress 0..1. */
export function checkPathPoints(progress: number): Point[] {
  const [p0, p1, p2] = checkPoints;
  const first = distance(p0, p1);
  const second = distance(p1, p2);
  const length = unit(Number.isNaN(progress) ? 0 : progress) * (first + second);
  if (length <= 0) return [];
  if (length <= first) return [p0, along(p0, p1, length)];
  return [p0, p1, along(p1, p2, length - first)];
}

interface LiftMotion {
  from: number;
  to: 0 | 1;
  startedMs: number;
  durationMs: number;
}

/** How far each held card is lifted; amounts change at a full lift per duration. */
export class LiftMotions {
  readonly motions = new Map<string, LiftMotion>();

  private static amountOf(motion: LiftMotion, nowMs: number): number {
    if (motion.durationMs <= 0) return motion.to;
    const elapsed = Math.max(0, nowMs - motion.startedMs) / motion.durationMs;
    if (elapsed >= Math.abs(motion.to - motion.from)) return motion.to;
    return motion.to === 1 ? motion.from + elapsed : motion.from - elapsed;
  }

  has(id: string): boolean {
    return this.motions.has(id);
  }

  /** How many cards are rising, lifted or falling. */
  get size(): number {
    return this.motions.size;
  }

  amount(id: string, nowMs: number): number {
    const motion = this.motions.get(id);
    return motion === undefined ? 0 : LiftMotions.amountOf(motion, nowMs);
  }

  /** Held cards rise, cards no longer held fall, each from where it is now. */
  aim(heldIds: Iterable<string>, nowMs: number, durationMs: number): void {
    const held = new Set(heldIds);
    for (const id of held) {
      const motion = this.motions.get(id);
      if (motion?.to === 1) continue;
      this.motions.set(id, { from: this.amount(id, nowMs), to: 1, startedMs: nowMs, durationMs });
    }
    for (const [id, motion] of this.motions) {
      if (held.has(id) || motion.to === 0) continue;
      this.motions.set(id, { from: this.amount(id, nowMs), to: 0, startedMs: nowMs, durationMs });
    }
  }

  /** Drops the motions that have come down; true while any motion is still moving. */
  settle(nowMs: number): boolean {
    let running = false;
    for (const [id, motion] of this.motions) {
      const amount = LiftMotions.amountOf(motion, nowMs);
      if (motion.to === 0 && amount <= 0) this.motions.delete(id);
      else if (amount !== motion.to) running = true;
    }
    return running;
  }

  clear(): void {
    this.motions.clear();
  }
}

export type FocusEdit =
  | { kind: "unchanged" }
  | { kind: "full"; wanted: string[]; room: number }
  | { kind: "added"; after: string[] };

/** Adds the ids not yet listed, all or none: a list without room for all of them stays. */
export function addToFocus(
  list: readonly string[],
  ids: readonly string[],
  capacity: number,
): FocusEdit {
  const listed = new Set(list);
  const added = [...new Set(ids)].filter((id) => !listed.has(id));
  if (added.length === 0) return { kind: "unchanged" };
  const room = Math.max(0, capacity - list.length);
  if (added.length > room) return { kind: "full", wanted: added, room };
  return { kind: "added", after: [...list, ...added] };
}

/** The same list unless the old id is listed and the new one is not. */
export function replaceInFocus(
  list: readonly string[],
  oldId: string,
  newId: string,
): readonly string[] {
  const index = list.indexOf(oldId);
  if (index < 0 || list.includes(newId)) return list;
  const next = [...list];
  next[index] = newId;
  return next;
}

/** The list with the id moved to the position, rounded and clamped; the same list otherwise. */
export function moveInFocus(list: readonly string[], id: string, index: number): readonly string[] {
  const from = list.indexOf(id);
  if (from < 0) return list;
  const rounded = Number.isNaN(index) ? from : Math.round(index);
  const target = Math.min(list.length - 1, Math.max(0, rounded));
  if (target === from) return list;
  const next = list.filter((entry) => entry !== id);
  next.splice(target, 0, id);
  return next;
}
