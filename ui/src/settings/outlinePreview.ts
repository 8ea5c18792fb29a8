// A small drawing of four sample cards with the group outline of one style, for choosing
// the style in the settings.
import { groupOutlineShape, type GroupOutlineStyle } from "../model/groupOutline";
import type { Rect } from "../model/rect";
import { paintGroupOutline, traceGroupOutline } from "../canvas/render/groupOutline";
import { roundRectPath } from "../canvas/render/shapes";
import { palette } from "../theme";

export const previewSizePx = { w: 148, h: 108 };
/** The outline keeps this far from the preview's edges. */
const previewInsetPx = 8;
const sampleCornerPx = 3;

/** Sample cards in world units: two side by side, one below the second, one further right. */
export const previewCards: readonly Rect[] = Object.freeze([
  { x: 0, y: 0, w: 1.5, h: 1.1 },
  { x: 1.8, y: 0, w: 1.3, h: 1.1 },
  { x: 1.8, y: 1.4, w: 1.3, h: 1.5 },
  { x: 3.4, y: 1.4, w: 1, h: 0.8 },
]);

function draw(ctx: CanvasRenderingContext2D, style: GroupOutlineStyle): void {
  const shape = groupOutlineShape(previewCards, style);
  if (shape === undefined) return;
  const { bounds } = shape;
  const zoom = Math.min(
    (previewSizePx.w - 2 * previewInsetPx) / bounds.w,
    (previewSizePx.h - 2 * previewInsetPx) / bounds.h,
  );
  const offsetX = (previewSizePx.w - bounds.w * zoom) / 2 - bounds.x * zoom;
  const offsetY = (previewSizePx.h - bounds.h * zoom) / 2 - bounds.y * zoom;
  traceGroupOutline(ctx, shape, zoom, (p) => ({
    x: offsetX + p.x * zoom,
    y: offsetY + p.y * zoom,
  }));
  paintGroupOutline(ctx, "rest");
  ctx.lineWidth = 1;
  for (const card of previewCards) {
    const screen = {
      x: offsetX + card.x * zoom,
      y: offsetY + card.y * zoom,
      w: card.w * zoom,
      h: card.h * zoom,
    };
    roundRectPath(ctx, screen, sampleCornerPx);
    ctx.fillStyle = palette.cardFace;
    ctx.fill();
    ctx.strokeStyle = palette.cardEdge;
    ctx.stroke();
  }
}

/** The preview canvas at the device pixel ratio; blank when it cannot be drawn. */
export function outlinePreview(style: GroupOutlineStyle): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(previewSizePx.w * dpr);
  canvas.height = Math.round(previewSizePx.h * dpr);
  canvas.style.width = `${previewSizePx.w}px`;
  canvas.style.height = `${previewSizePx.h}px`;
  const ctx = canvas.getContext("2d");
  if (ctx === null) return canvas;
  ctx.scale(dpr, dpr);
  try {
    draw(ctx, style);
  } catch (error) {
    console.error("The outline preview could not be drawn:", error);
  }
  return canvas;
}
