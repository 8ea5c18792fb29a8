// What the ink drawers share each frame: the ink, the ink tool's view, where cards lie, the
// frame's arrow plans, and the stroking of a plan in its pen.
import type { ArrowShape } from "../../model/arrows";
import type { CardLookup, Ink, InkArrow } from "../../model/ink";
import type { Point, Rect } from "../../model/rect";
import { worldToScreen, type Camera, type Viewport } from "../camera";
import type { InkView, RenderFrame } from "../renderFrame";
import { arrowPlan, penColour, type ArrowPlan } from "./inkPlan";
import { touches } from "./shapes";

/** What the ink drawers need of a frame. */
export interface InkDrawContext {
  ink: Ink;
  overlay: InkView;
  camera: Camera;
  viewport: Viewport;
  rectOf: CardLookup;
  titleOf: (cardId: string) => string;
  /** This frame's plans of stored arrows, by arrow id, made on first use. */
  plans: Map<string, ArrowPlan | undefined>;
  /** Ids of arrows that another arrow joins the other way round, found once per frame. */
  reversedIds?: ReadonlySet<string>;
}

export function inkDrawContext(frame: RenderFrame): InkDrawContext {
  const cards = frame.scene.cards;
  return {
    ink: frame.ink,
    overlay: frame.inkView,
    camera: frame.camera,
    viewport: frame.viewport,
    rectOf: (id) => cards.get(id)?.rect,
    titleOf: (id) => cards.get(id)?.title ?? "",
    plans: new Map(),
  };
}

/** The ids of card-to-card arrows that another arrow joins the other way round. */
function reversedArrowIds(arrows: readonly InkArrow[]): Set<string> {
  const byEnds = new Map<string, string[]>();
  const key = (from: string, to: string) => from + "\u0000" + to;
  for (const arrow of arrows) {
    if (arrow.from.kind !== "card" || arrow.to.kind !== "card") continue;
    const k = key(arrow.from.cardId, arrow.to.cardId);
    const ids = byEnds.get(k);
    if (ids === undefined) byEnds.set(k, [arrow.id]);
    else ids.push(arrow.id);
  }
  const reversed = new Set<string>();
  for (const arrow of arrows) {
    if (arrow.from.kind !== "card" || arrow.to.kind !== "card") continue;
    const twins = byEnds.get(key(arrow.to.cardId, arrow.from.cardId)) ?? [];
    if (twins.some((id) => id !== arrow.id)) reversed.add(arrow.id);
  }
  return reversed;
}

/** The plan of a stored arrow in this frame, shifted when a twin runs the other way. */
export function planOf(ic: InkDrawContext, arrow: InkArrow): ArrowPlan | undefined {
  if (ic.plans.has(arrow.id)) return ic.plans.get(arrow.id);
  ic.reversedIds ??= reversedArrowIds(ic.ink.arrows);
  const plan = arrowPlan(arrow, ic.rectOf, ic.camera.zoom, ic.reversedIds.has(arrow.id));
  ic.plans.set(arrow.id, plan);
  return plan;
}

export function draftId(ic: InkDrawContext): string | undefined {
  return ic.overlay.draft?.id;
}

export function viewRect(viewport: Viewport): Rect {
  return { x: 0, y: 0, w: viewport.widthPx, h: viewport.heightPx };
}

/** A conservative screen box of the strokes, grown by `margin` px. */
function strokesBox(ic: InkDrawContext, strokes: readonly ArrowShape[], margin: number): Rect {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const s of strokes) {
    for (const p of [s.from, s.control1, s.control2, s.to, s.head[0], s.head[1]]) {
      const at = worldToScreen(ic.camera, ic.viewport, p);
      left = Math.min(left, at.x);
      top = Math.min(top, at.y);
      right = Math.max(right, at.x);
      bottom = Math.max(bottom, at.y);
    }
  }
  return {
    x: left - margin,
    y: top - margin,
    w: right - left + 2 * margin,
    h: bottom - top + 2 * margin,
  };
}

export function strokesInView(
  ic: InkDrawContext,
  strokes: readonly ArrowShape[],
  margin: number,
): boolean {
  return strokes.length > 0 && touches(strokesBox(ic, strokes, margin), viewRect(ic.viewport));
}

/** Strokes a plan in the arrow's pen: each stroke a curve plus its two-stroke head, one path. */
export function strokeArrow(
  ctx: CanvasRenderingContext2D,
  ic: InkDrawContext,
  arrow: InkArrow,
  plan: ArrowPlan,
): void {
  const screen = (p: Point) => worldToScreen(ic.camera, ic.viewport, p);
  ctx.strokeStyle = penColour(arrow.colour);
  ctx.lineWidth = plan.widthWorld * ic.camera.zoom;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.beginPath();
  for (const stroke of plan.strokes) {
    const from = screen(stroke.from);
    const c1 = screen(stroke.control1);
    const c2 = screen(stroke.control2);
    const to = screen(stroke.to);
    const head0 = screen(stroke.head[0]);
    const head1 = screen(stroke.head[1]);
    ctx.moveTo(from.x, from.y);
    ctx.bezierCurveTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    ctx.moveTo(head0.x, head0.y);
    ctx.lineTo(to.x, to.y);
    ctx.lineTo(head1.x, head1.y);
  }
  ctx.stroke();
  ctx.lineCap = "butt";
  ctx.lineJoin = "miter";
}

export function strokeIfInView(
  ctx: CanvasRenderingContext2D,
  ic: InkDrawContext,
  arrow: InkArrow,
  plan: ArrowPlan,
): void {
  if (strokesInView(ic, plan.strokes, plan.widthWorld * ic.camera.zoom)) {
    strokeArrow(ctx, ic, arrow, plan);
  }
}
