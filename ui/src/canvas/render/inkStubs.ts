// The stubs of long arrows: a short arrow at each card, labelled with the title of the card
// at the other end, and the hit areas of those labels.
import type { ArrowShape } from "../../model/arrows";
import type { InkArrow } from "../../model/ink";
import type { Point, Rect } from "../../model/rect";
import { fonts } from "../../theme/tokens";
import { worldToScreen } from "../camera";
import type { StubMark } from "../renderFrame";
import { canvasFont, cutToWidth } from "../view/text";
import { draftId, planOf, strokeArrow, strokesInView, type InkDrawContext } from "./inkContext";
import { penColour, type ArrowPlan } from "./inkPlan";

const handWeight = 400;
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
