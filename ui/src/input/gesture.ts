// Pure rules of pointer and wheel input: when a press becomes a drag, which gesture a press
// starts, the rectangle two points span, and what a wheel event does to the camera.
import type { Point, Rect } from "../model/rect";
import type { WheelAction } from "../model/settings";

/** A press that travels this far becomes a drag; less is still a click. */
export const dragThresholdPx = 4;

/** Wheel events counted in lines are turned into pixels at this many per line. */
export const wheelLinePx = 16;

/** One wheel event counts at most this many pixels towards zooming. */
export const wheelZoomClampPx = 100;

/** The zoom factor per pixel of wheel travel, as an exponent. */
export const wheelZoomRate = 0.0025;

/** `WheelEvent.DOM_DELTA_LINE`, kept here so the rules need no DOM. */
const deltaModeLine = 1;

export function distance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

/** Whether a pointer that went from `start` to `point` has become a drag. */
export function isDrag(start: Point, point: Point): boolean {
  return distance(start, point) >= dragThresholdPx;
}

/** The rectangle spanned by two corners, whichever way round. */
export function spanRect(a: Point, b: Point): Rect {
  return {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    w: Math.abs(b.x - a.x),
    h: Math.abs(b.y - a.y),
  };
}

export type PressKind = "group-press" | "press" | "draw" | "marquee" | "pan";

export interface PressFacts {
  panOnly: boolean;
  onCaption: boolean;
  onCard: boolean;
  drawMode: boolean;
  shift: boolean;
  /** Ctrl or Cmd. */
  command: boolean;
}

/** The gesture a left or middle press starts (the ink tool has already declined it). */
export function pressKind(facts: PressFacts): PressKind {
  if (facts.panOnly) return "pan";
  if (facts.onCaption) return "group-press";
  if (facts.onCard) return "press";
  if (facts.drawMode) return "draw";
  if (facts.shift || facts.command) return "marquee";
  return "pan";
}

/** The selection a marquee gives: the kept ids, then the hit ones, without duplicates. */
export function marqueeSelection(
  base: readonly string[],
  hits: readonly string[],
): { ids: string[]; primary: string | null } {
  const ids = [...new Set([...base, ...hits])];
  const last = hits.length > 0 ? hits[hits.length - 1] : base[base.length - 1];
  return { ids, primary: last ?? null };
}

export interface WheelFacts {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export type WheelMove = { kind: "zoom"; factor: number } | { kind: "pan"; dx: number; dy: number };

/** What one wheel event does under the user's wheel setting. */
export function wheelMove(event: WheelFacts, setting: WheelAction): WheelMove {
  const scale = event.deltaMode === deltaModeLine ? wheelLinePx : 1;
  const dx = event.deltaX * scale;
  const dy = event.deltaY * scale;
  const zoomModifier = event.ctrlKey || event.metaKey;
  const horizontal = !zoomModifier && dx !== 0;
  if (zoomModifier || (setting === "zoom" && !horizontal && !event.shiftKey)) {
    const clamped = Math.max(-wheelZoomClampPx, Math.min(wheelZoomClampPx, dy));
    return { kind: "zoom", factor: Math.exp(-wheelZoomRate * clamped) };
  }
  if (event.shiftKey && dx === 0) return { kind: "pan", dx: dy, dy: 0 };
  return { kind: "pan", dx, dy };
}
