// Where ink lies on screen for the ink tool: hitting labels, arrows and stubs, the drawn ends
// of an arrow, and whether a drawn arrow is long enough to keep.
import { arrowLength, arrowWidthCap, bezierPoints, distanceToPolyline } from "../model/arrows";
import type { CardLookup, Ink, InkArrow } from "../model/ink";
import type { Point, Rect } from "../model/rect";
import { rectContainsPoint } from "../model/rect";
import type { Scene } from "../model/scene";
import { worldToScreen, type Camera, type Viewport } from "../canvas/camera";
import type { InkMarks, LabelMark, StubMark } from "../canvas/renderFrame";
import { arrowPlan, type ArrowPlan } from "../canvas/render/inkPlan";

/** Each stroke is tested as this many straight pieces. */
const hitPieces = 12;
/** A press this close to an arrow's stroke (px) hits it, however thin the stroke. */
const minArrowHitPx = 9;
/** Beyond half the stroke's drawn width, a press still hits within this margin (px). */
const arrowHitMarginPx = 3;
/** Stub labels are easier to hit than they look, by this much on every side (px). */
const stubHitGrowPx = 4;
/** An arrow that is not card to card must be at least this long on screen (px) to be kept. */
export const shortestArrowPx = 14;

export interface ScreenFrame {
  camera: Camera;
  viewport: Viewport;
}

export function cardLookup(scene: Scene): CardLookup {
  return (id) => scene.cards.get(id)?.rect;
}

function grown(rect: Rect, by: number): Rect {
  return { x: rect.x - by, y: rect.y - by, w: rect.w + 2 * by, h: rect.h + 2 * by };
}

export function stubAt(marks: InkMarks, point: Point): StubMark | undefined {
  for (let i = marks.stubs.length - 1; i >= 0; i--) {
    if (rectContainsPoint(grown(marks.stubs[i].rect, stubHitGrowPx), point)) return marks.stubs[i];
  }
  return undefined;
}

/** The topmost label drawn under the point. */
export function labelAt(marks: InkMarks, point: Point): LabelMark | undefined {
  for (let i = marks.labels.length - 1; i >= 0; i--) {
    if (rectContainsPoint(marks.labels[i].rect, point)) return marks.labels[i];
  }
  return undefined;
}

function planNear(plan: ArrowPlan, point: Point, frame: ScreenFrame): boolean {
  const reach = Math.max(
    minArrowHitPx,
    (plan.widthWorld * frame.camera.zoom) / 2 + arrowHitMarginPx,
  );
  return plan.strokes.some((stroke) => {
    const points = bezierPoints(stroke, hitPieces).map((p) =>
      worldToScreen(frame.camera, frame.viewport, p),
    );
    return distanceToPolyline(point, points) <= reach;
  });
}

/** The last arrow, in stored order, whose drawn stroke passes near the point. */
export function arrowAt(
  ink: Ink,
  rectOf: CardLookup,
  point: Point,
  frame: ScreenFrame,
): InkArrow | undefined {
  for (let i = ink.arrows.length - 1; i >= 0; i--) {
    const plan = arrowPlan(ink.arrows[i], rectOf, frame.camera.zoom);
    if (plan !== undefined && planNear(plan, point, frame)) return ink.arrows[i];
  }
  return undefined;
}

/** The screen points of an arrow's drawn segment, or nothing when it is not drawn. */
export function arrowScreenEnds(
  arrow: InkArrow,
  rectOf: CardLookup,
  frame: ScreenFrame,
): { from: Point; to: Point; long: boolean } | undefined {
  const plan = arrowPlan(arrow, rectOf, frame.camera.zoom);
  if (plan === undefined) return undefined;
  const screen = (p: Point) => worldToScreen(frame.camera, frame.viewport, p);
  return { from: screen(plan.segment.from), to: screen(plan.segment.to), long: plan.long };
}

/** A card-to-card arrow between two cards, or any other arrow drawn at least 14 px long. */
export function arrowLongEnough(arrow: InkArrow, rectOf: CardLookup, zoom: number): boolean {
  const { from, to } = arrow;
  if (from.kind === "card" && to.kind === "card") return from.cardId !== to.cardId;
  const plan = arrowPlan(arrow, rectOf, zoom);
  return plan !== undefined && arrowLength(plan.segment) * zoom >= shortestArrowPx;
}

/** The width the arrow is drawn with: its own, capped by the sizes of its cards. */
export function drawnArrowWidth(arrow: InkArrow, rectOf: CardLookup): number {
  return Math.min(arrow.widthWorld, arrowWidthCap(arrow, rectOf));
}
