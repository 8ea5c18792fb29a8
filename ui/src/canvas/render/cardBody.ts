// A card's body: the paper edge under it, the lift shadow, halo, rim and edge of a lifted
// card, the progress fill and the rings drawn around the face.
import { inflateRect, type Rect } from "../../model/rect";
import { palette } from "../../theme/theme";
import { canvasMetrics as m } from "../view/metrics";
import { addRoundRect, roundRectPath, shifted } from "./shapes";

/** How far beyond the card the lift shadows may fall, in px: the clip of the shadow pass. */
const liftShadowReachPx = 78;

/** The paper edge: the face shifted down, at close-up levels with a soft shadow. */
export function drawPaperEdge(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  withShadow: boolean,
  opacity: number,
  dpr: number,
): void {
  ctx.save();
  ctx.globalAlpha = opacity;
  if (withShadow) {
    // Shadows ignore the context's scale, so their sizes are given in backing pixels.
    ctx.shadowColor = palette.cardShadow;
    ctx.shadowBlur = m.cardShadowBlur * dpr;
    ctx.shadowOffsetY = m.cardShadowOffsetY * dpr;
  }
  ctx.fillStyle = palette.cardEdge;
  roundRectPath(ctx, shifted(r, 0, m.cardEdge), radius);
  ctx.fill();
  ctx.restore();
}

export interface LiftShadowOptions {
  lift: number;
  shared: boolean;
  liftedCount: number;
  dpr: number;
}

/**
 * The shadow and halo of a lifted card, outside its face only. The shadow shapes lie inside
 * the face and are clipped away, so only their blurred shadows show.
 */
export function drawLiftShadow(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  options: LiftShadowOptions,
): void {
  const strength = options.lift * (options.shared ? m.liftSharedStrength : 1);
  ctx.save();
  ctx.globalAlpha = strength;
  ctx.beginPath();
  const reach = inflateRect(r, liftShadowReachPx);
  ctx.rect(reach.x, reach.y, reach.w, reach.h);
  addRoundRect(ctx, r, radius);
  ctx.clip("evenodd");
  if (options.liftedCount <= m.liftShadowLimit) {
    const shadows = options.shared ? m.liftShadows.slice(1) : m.liftShadows;
    ctx.fillStyle = palette.ink;
    ctx.shadowColor = palette.liftShadow;
    for (const shadow of shadows) {
      const shape = inflateRect(r, shadow.spread);
      if (!(shape.w > 0 && shape.h > 0)) continue;
      ctx.shadowBlur = shadow.blur * options.dpr;
      ctx.shadowOffsetY = shadow.offsetY * options.dpr;
      roundRectPath(ctx, shape, Math.max(0, radius + shadow.spread));
      ctx.fill();
    }
    ctx.shadowColor = "transparent";
    ctx.shadowBlur = 0;
    ctx.shadowOffsetY = 0;
  }
  ctx.fillStyle = palette.liftHalo;
  roundRectPath(ctx, inflateRect(r, m.liftHaloWidth), radius + m.liftHaloWidth);
  ctx.fill();
  ctx.restore();
}

/** A 3 px edge around a lifted card, 1 px of it inside the face. */
export function drawLiftEdge(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  lift: number,
): void {
  const outside = m.liftEdgeWidth / 2 - m.liftEdgeInside;
  ctx.save();
  ctx.globalAlpha = lift;
  ctx.lineWidth = m.liftEdgeWidth;
  ctx.strokeStyle = palette.liftEdge;
  roundRectPath(ctx, inflateRect(r, outside), radius + outside);
  ctx.stroke();
  ctx.restore();
}

/** A 1 px highlight along the top edge inside a lifted card's face. */
export function drawLiftRim(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  lift: number,
): void {
  ctx.save();
  ctx.globalAlpha = lift;
  roundRectPath(ctx, r, radius);
  ctx.clip();
  ctx.beginPath();
  addRoundRect(ctx, r, radius);
  addRoundRect(ctx, shifted(r, 0, m.liftRimWidth), radius);
  ctx.fillStyle = palette.liftRim;
  ctx.fill("evenodd");
  ctx.restore();
}

/** The progress fill from the bottom up, with a top line while the card is not done. */
export function drawDone(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  fraction: number,
  overCover: boolean,
): void {
  const done = fraction >= 1;
  const fillHeight = r.h * Math.min(1, fraction);
  if (!(fillHeight > 0)) return;
  const top = r.y + r.h - fillHeight;
  if (overCover) ctx.fillStyle = done ? palette.progressDoneOverCover : palette.progressOverCover;
  else ctx.fillStyle = done ? palette.progressDone : palette.progress;
  ctx.fillRect(r.x, top, r.w, fillHeight);
  if (done || r.h < m.doneEdgeMinCardHeight) return;
  const lineHeight = r.h < m.doneEdgeHairlineUnder ? 1 : m.doneEdgeWidth;
  ctx.fillStyle = palette.progressStrong;
  ctx.fillRect(r.x, top, r.w, Math.min(lineHeight, fillHeight));
}

/** A ring of the width centred `outside` px outside the face. */
export function strokeRing(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  outside: number,
  width: number,
  colour: string,
): void {
  ctx.lineWidth = width;
  ctx.strokeStyle = colour;
  roundRectPath(ctx, inflateRect(r, outside), radius + outside);
  ctx.stroke();
}
