// Drawing the canvas's ink: labels and arrows under the cards, short arrows over them, the
// arrow being drawn and its target, and the stubs of long arrows; with the hit areas they leave.
import { arrowPath } from "../../model/arrows";
import type { InkArrow, InkLabel } from "../../model/ink";
import type { Rect } from "../../model/rect";
import { inflateRect, rectsOverlap } from "../../model/rect";
import { fonts } from "../../theme/tokens";
import { worldRectToScreen, worldToScreen, type Camera, type Viewport } from "../camera";
import type { InkMarks, LabelMark } from "../renderFrame";
import { canvasMetrics as m, cardCornerRadius } from "../view/metrics";
import { canvasFont } from "../view/text";
import { strokeRing } from "./cardBody";
import { draftId, planOf, strokeIfInView, viewRect, type InkDrawContext } from "./inkContext";
import { arrowPlan, minHeadPx, penColour } from "./inkPlan";
import { drawArrowStubs } from "./inkStubs";

export { drawArrowStubs, untitledStubText } from "./inkStubs";
export { inkDrawContext, strokeArrow, type InkDrawContext } from "./inkContext";

const handWeight = 400;
/** Labels smaller than this on screen (px) are neither drawn nor hit-testable. */
const minLabelPx = 4;
/** When a font gives no bounding box, its ascent and descent as shares of its size. */
const fallbackAscent = 0.8;
const fallbackDescent = 0.2;
/** Glyphs may reach this far past a label's measured box, in px. */
const labelBleedPx = 2;

export interface LabelScreenRect extends Rect {
  ascentPx: number;
}

/** Sets the label's font and answers its box on screen, its top-left corner at the label's point. */
export function labelScreenRect(
  ctx: CanvasRenderingContext2D,
  label: InkLabel,
  camera: Camera,
  viewport: Viewport,
  text: string = label.text,
): LabelScreenRect {
  const sizePx = label.sizeWorld * camera.zoom;
  ctx.font = canvasFont(sizePx, fonts.hand, handWeight);
  const metrics = ctx.measureText(text);
  const ascent = finiteOr(metrics.fontBoundingBoxAscent, fallbackAscent * sizePx);
  const descent = finiteOr(metrics.fontBoundingBoxDescent, fallbackDescent * sizePx);
  const at = worldToScreen(camera, viewport, label);
  return { x: at.x, y: at.y, w: metrics.width, h: ascent + descent, ascentPx: ascent };
}

function finiteOr(value: number | undefined, fallback: number): number {
  return value !== undefined && Number.isFinite(value) ? value : fallback;
}

function drawLabels(ctx: CanvasRenderingContext2D, ic: InkDrawContext): LabelMark[] {
  const marks: LabelMark[] = [];
  // A label just out of view is drawn too where its glyphs reach into it.
  const view = inflateRect(viewRect(ic.viewport), labelBleedPx);
  for (const label of ic.ink.labels) {
    if (label.sizeWorld * ic.camera.zoom < minLabelPx) continue;
    const rect = labelScreenRect(ctx, label, ic.camera, ic.viewport);
    if (!rectsOverlap(rect, view)) continue;
    marks.push({ id: label.id, rect: { x: rect.x, y: rect.y, w: rect.w, h: rect.h } });
    if (label.id === ic.overlay.editingLabelId) continue;
    ctx.fillStyle = penColour(label.colour);
    ctx.fillText(label.text, rect.x, rect.y + rect.ascentPx);
  }
  return marks;
}

/** The arrow being drawn: one whole curve when it would be stubs, so its path shows. */
function drawDraft(ctx: CanvasRenderingContext2D, ic: InkDrawContext, draft: InkArrow): void {
  const zoom = ic.camera.zoom;
  const plan = arrowPlan(draft, ic.rectOf, zoom);
  if (plan === undefined) return;
  const drawn = plan.long
    ? {
        ...plan,
        strokes: [arrowPath(plan.segment, draft.id, plan.widthWorld, true, minHeadPx / zoom)],
      }
    : plan;
  strokeIfInView(ctx, ic, draft, drawn);
}

/** The pass before the cards: labels, arrows under cards, the arrow being drawn, every stub. */
export function drawInkUnder(ctx: CanvasRenderingContext2D, ic: InkDrawContext): InkMarks {
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  const labels = drawLabels(ctx, ic);
  const draft = draftId(ic);
  for (const arrow of ic.ink.arrows) {
    if (arrow.id === draft) continue;
    const plan = planOf(ic, arrow);
    if (plan !== undefined && !plan.over) strokeIfInView(ctx, ic, arrow, plan);
  }
  if (ic.overlay.draft !== undefined) drawDraft(ctx, ic, ic.overlay.draft);
  const stubs = drawArrowStubs(ctx, ic, () => true, false);
  return { labels, stubs };
}

/** The pass after the cards: short arrows over touching cards, and the draft's target ring. */
export function drawInkOver(ctx: CanvasRenderingContext2D, ic: InkDrawContext): void {
  const draft = draftId(ic);
  for (const arrow of ic.ink.arrows) {
    if (arrow.id === draft) continue;
    const plan = planOf(ic, arrow);
    if (plan !== undefined && plan.over && !plan.long) strokeIfInView(ctx, ic, arrow, plan);
  }
  const target = ic.overlay.targetCardId;
  const rect = target === undefined ? undefined : ic.rectOf(target);
  if (ic.overlay.draft === undefined || rect === undefined) return;
  const r = worldRectToScreen(ic.camera, ic.viewport, rect);
  const colour = penColour(ic.overlay.draft.colour);
  strokeRing(ctx, r, cardCornerRadius(r.w, r.h), m.dropTargetWidth, m.dropTargetWidth, colour);
}
