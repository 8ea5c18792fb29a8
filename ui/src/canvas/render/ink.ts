// Drawing the canvas's ink: labels and arrows under the cards, short arrows over them, the
// arrow being drawn, and the labelled stubs of long arrows; with the hit areas they leave.
import { arrowPath, type ArrowShape } from "../../model/arrows";
import type { CardLookup, Ink, InkArrow, InkLabel } from "../../model/ink";
import type { Point, Rect } from "../../model/rect";
import { rectsOverlap } from "../../model/rect";
import { fonts } from "../../theme/tokens";
import { worldRectToScreen, worldToScreen, type Camera, type Viewport } from "../camera";
import { canvasMetrics as m, cardCornerRadius } from "../view/metrics";
import { canvasFont, cutToWidth } from "../view/text";
import { strokeRing } from "./cardBody";
import type { InkMarks, InkView, LabelMark, RenderFrame, StubMark } from "../renderFrame";
import { arrowPlan, minHeadPx, penColour, type ArrowPlan } from "./inkPlan";
import { touches } from "./shapes";

const handWeight = 400;
/** Labels smaller than this on screen (px) are neither drawn nor hit-testable. */
const minLabelPx = 4;
/** A stub's label is this many arrow widths high, and none is drawn below 7 px. */
const stubFontOfWidth = 5;
const minStubFontPx = 7;
/** A stub's label is cut to this many font sizes wide. */
const stubLabelFonts = 11;
/** The label's distance from the stub's tip, in font sizes, across and along. */
const stubGapAcross = 0.6;
const stubGapAlong = 0.9;
/** A stub pointing more steeply than this (horizontal share) has its label centred. */
const centredBelow = 0.35;
export const untitledStubText = "Untitled";
/** When a font gives no bounding box, its ascent and descent as shares of its size. */
const fallbackAscent = 0.8;
const fallbackDescent = 0.2;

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
function planOf(ic: InkDrawContext, arrow: InkArrow): ArrowPlan | undefined {
  if (ic.plans.has(arrow.id)) return ic.plans.get(arrow.id);
  ic.reversedIds ??= reversedArrowIds(ic.ink.arrows);
  const plan = arrowPlan(arrow, ic.rectOf, ic.camera.zoom, ic.reversedIds.has(arrow.id));
  ic.plans.set(arrow.id, plan);
  return plan;
}

function draftId(ic: InkDrawContext): string | undefined {
  return ic.overlay.draft?.id;
}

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

function viewRect(viewport: Viewport): Rect {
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

function strokesInView(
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

function strokeIfInView(
  ctx: CanvasRenderingContext2D,
  ic: InkDrawContext,
  arrow: InkArrow,
  plan: ArrowPlan,
): void {
  if (strokesInView(ic, plan.strokes, plan.widthWorld * ic.camera.zoom)) {
    strokeArrow(ctx, ic, arrow, plan);
  }
}

function drawLabels(ctx: CanvasRenderingContext2D, ic: InkDrawContext): LabelMark[] {
  const marks: LabelMark[] = [];
  const view = viewRect(ic.viewport);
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

interface Stub {
  stroke: ArrowShape;
  atCardId: string;
  namedCardId: string;
  /** The tip the label sits beyond, in world units. */
  tip: Point;
  direction: Point;
}

function stubsOf(arrow: InkArrow, plan: ArrowPlan): Stub[] {
  if (arrow.from.kind !== "card" || arrow.to.kind !== "card") return [];
  const { from, to } = plan.segment;
  const length = Math.hypot(to.x - from.x, to.y - from.y) || 1;
  const d = { x: (to.x - from.x) / length, y: (to.y - from.y) / length };
  const [out, inward] = plan.strokes;
  return [
    {
      stroke: out,
      atCardId: arrow.from.cardId,
      namedCardId: arrow.to.cardId,
      tip: out.to,
      direction: d,
    },
    {
      stroke: inward,
      atCardId: arrow.to.cardId,
      namedCardId: arrow.from.cardId,
      tip: inward.from,
      direction: { x: -d.x, y: -d.y },
    },
  ];
}

/** Strokes the stubs of long arrows at the cards `accepts` takes, labels them, and answers their marks. */
export function drawArrowStubs(
  ctx: CanvasRenderingContext2D,
  ic: InkDrawContext,
  accepts: (cardId: string) => boolean,
  raised: boolean,
): StubMark[] {
  const marks: StubMark[] = [];
  const draft = draftId(ic);
  for (const arrow of ic.ink.arrows) {
    if (arrow.id === draft || arrow.from.kind !== "card" || arrow.to.kind !== "card") continue;
    const plan = planOf(ic, arrow);
    if (plan === undefined || !plan.long || plan.strokes.length !== 2) continue;
    const fontPx = stubFontPx(ic, arrow, plan);
    const reach = plan.widthWorld * ic.camera.zoom + (stubLabelFonts + 1) * fontPx;
    for (const stub of stubsOf(arrow, plan)) {
      if (!accepts(stub.atCardId) || !strokesInView(ic, [stub.stroke], reach)) continue;
      strokeArrow(ctx, ic, arrow, { ...plan, strokes: [stub.stroke] });
      const rect = drawStubLabel(ctx, ic, arrow, plan, stub);
      if (rect === undefined) continue;
      marks.push({
        arrowId: arrow.id,
        cardId: stub.namedCardId,
        atCardId: stub.atCardId,
        raised,
        rect,
      });
    }
  }
  return marks;
}

function stubFontPx(ic: InkDrawContext, arrow: InkArrow, plan: ArrowPlan): number {
  return Math.min(arrow.widthWorld, plan.widthWorld) * ic.camera.zoom * stubFontOfWidth;
}

/** Writes the name of the card at the other end beyond the stub's tip; answers its box. */
function drawStubLabel(
  ctx: CanvasRenderingContext2D,
  ic: InkDrawContext,
  arrow: InkArrow,
  plan: ArrowPlan,
  stub: Stub,
): Rect | undefined {
  const size = stubFontPx(ic, arrow, plan);
  if (size < minStubFontPx) return undefined;
  ctx.font = canvasFont(size, fonts.hand, handWeight);
  const title = ic.titleOf(stub.namedCardId) || untitledStubText;
  const text = cutToWidth(ctx, title, stubLabelFonts * size);
  if (text === "") return undefined;
  const strokePx = plan.widthWorld * ic.camera.zoom;
  const tip = worldToScreen(ic.camera, ic.viewport, stub.tip);
  const d = stub.direction;
  const anchor = {
    x: tip.x + d.x * (stubGapAcross * size + strokePx),
    y: tip.y + d.y * (stubGapAlong * size + strokePx),
  };
  const width = ctx.measureText(text).width;
  let left = anchor.x;
  if (Math.abs(d.x) < centredBelow) {
    ctx.textAlign = "center";
    left -= width / 2;
  } else if (d.x > 0) {
    ctx.textAlign = "left";
  } else {
    ctx.textAlign = "right";
    left -= width;
  }
  ctx.textBaseline = "middle";
  ctx.fillStyle = penColour(arrow.colour);
  ctx.fillText(text, anchor.x, anchor.y);
  return { x: left, y: anchor.y - size / 2, w: width, h: size };
}
