// The small marks on a card: the attachment clip tab, the Focus star, the pop-out mark, the
// done mark and the busy spinner.
import type { Rect } from "../../model/rect";
import { fonts } from "../../theme/tokens";
import { palette } from "../../theme/theme";
import {
  checkPathPoints,
  doneMarkBox,
  doneMarkPlacement,
  doneMarkRing,
  type DoneMarkState,
} from "../motion";
import { canvasMetrics as m, doneMarkLayout } from "../view/metrics";
import { canvasFont } from "../view/text";
import { drawGlyphPath, glyphPath } from "./glyphs";
import { roundRectPath, shifted } from "./shapes";

/** Weight of the clip tab's count and other small figures. */
const figureWeight = 600;
/** Stroke of the paperclip glyph, in units of its 24-unit box. */
const clipGlyphUnits = 2.2;
/** Halo strokes around the Focus star and the pop-out mark, in px. */
const starHaloPx = 4;
const starLinePx = 1.2;
const outHaloPx = 5;
const outLinePx = 2;
/** The spinner turns once in this time. */
const spinnerTurnMs = 900;

export interface ClipTab {
  rect: Rect;
  /** The count written on it; absent on an icon-only tab. */
  count?: string;
}

/** The attachment tab's place on a card, or nothing when it has no attachments or no room. */
export function clipTab(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  count: number,
  reserve = 0,
  withCount = true,
): ClipTab | undefined {
  if (count <= 0 || r.h < m.clipHeight + 2 * m.clipInset) return undefined;
  const text = String(count);
  ctx.font = canvasFont(m.clipFont, fonts.family, figureWeight);
  const fullWidth =
    m.clipPaddingX + m.clipIcon + m.clipGap + ctx.measureText(text).width + m.clipPaddingX;
  const iconWidth = m.clipPaddingX + m.clipIcon + m.clipPaddingX;
  const room = r.w - 2 * m.clipInset - reserve;
  const full = withCount && fullWidth <= room;
  if (!full && iconWidth > room) return undefined;
  const width = full ? fullWidth : iconWidth;
  const right = r.x + r.w - m.clipInset - reserve;
  const rect = { x: right - width, y: r.y + m.clipInset, w: width, h: m.clipHeight };
  return full ? { rect, count: text } : { rect };
}

export function drawClipTab(ctx: CanvasRenderingContext2D, tab: ClipTab): void {
  const r = tab.rect;
  ctx.fillStyle = palette.clipEdge;
  roundRectPath(ctx, shifted(r, 0, m.clipEdge), m.clipRadius);
  ctx.fill();
  const face = { x: r.x + 0.5, y: r.y + 0.5, w: r.w - 1, h: r.h - 1 };
  roundRectPath(ctx, face, m.clipRadius);
  ctx.fillStyle = palette.clipFace;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = palette.clipLine;
  ctx.stroke();
  const centreY = r.y + r.h / 2;
  drawGlyphPath(
    ctx,
    glyphPath("paperclip"),
    r.x + m.clipPaddingX + m.clipIcon / 2,
    centreY,
    m.clipIcon,
    {
      stroke: palette.clipInk,
      strokeUnits: clipGlyphUnits,
    },
  );
  if (tab.count === undefined) return;
  ctx.font = canvasFont(m.clipFont, fonts.family, figureWeight);
  ctx.fillStyle = palette.clipInk;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  ctx.fillText(tab.count, r.x + r.w - m.clipPaddingX, centreY + 0.5);
}

/** The Focus star in the top-left corner. */
export function drawNowMark(ctx: CanvasRenderingContext2D, r: Rect): void {
  const cx = r.x + m.nowMarkInset;
  const cy = r.y + m.nowMarkInset;
  const star = glyphPath("star");
  drawGlyphPath(ctx, star, cx, cy, m.nowMarkSize, {
    stroke: palette.surface,
    strokePx: starHaloPx,
  });
  drawGlyphPath(ctx, star, cx, cy, m.nowMarkSize, {
    fill: palette.attention,
    stroke: palette.attentionInk,
    strokePx: starLinePx,
  });
}

/** The pop-out mark in the top-right corner. */
export function drawOutMark(ctx: CanvasRenderingContext2D, r: Rect): void {
  const cx = r.x + r.w - m.nowMarkInset;
  const cy = r.y + m.nowMarkInset;
  const mark = glyphPath("popOut");
  drawGlyphPath(ctx, mark, cx, cy, m.nowMarkSize, { stroke: palette.surface, strokePx: outHaloPx });
  drawGlyphPath(ctx, mark, cx, cy, m.nowMarkSize, { stroke: palette.ink, strokePx: outLinePx });
}

/** The done mark of a finished card, where its animation has it; the resting state when none. */
export function drawDoneMark(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  progress: number,
  state: DoneMarkState,
): void {
  if (progress < 1) return;
  const layout = doneMarkLayout(r.w, r.h);
  if (layout === undefined) return;
  const place = doneMarkPlacement(layout, r.w, r.h, state);
  if (!(place.sizePx > 0)) return;
  const scale = place.sizePx / doneMarkBox;
  ctx.save();
  ctx.translate(r.x + place.centreXPx - place.sizePx / 2, r.y + place.centreYPx - place.sizePx / 2);
  ctx.scale(scale, scale);
  ctx.globalAlpha *= state.shown;
  ctx.beginPath();
  ctx.arc(doneMarkRing.cx, doneMarkRing.cy, doneMarkRing.r, 0, 2 * Math.PI);
  ctx.fillStyle = palette.cardFace;
  ctx.fill();
  ctx.lineWidth = Math.max(m.doneMarkRing, m.doneMarkMinRingPx / scale);
  ctx.strokeStyle = palette.progressStrong;
  ctx.stroke();
  const tick = checkPathPoints(state.tick);
  if (tick.length >= 2) {
    ctx.beginPath();
    ctx.moveTo(tick[0].x, tick[0].y);
    for (const point of tick.slice(1)) ctx.lineTo(point.x, point.y);
    ctx.lineWidth = Math.max(m.doneMarkTick, m.doneMarkMinTickPx / scale);
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = palette.keyPrimaryInk;
    ctx.stroke();
  }
  ctx.restore();
}

/** Anti-aliasing reaches this far past a stroke's edge. */
const strokeBleedPx = 2;

function spinnerRadius(r: Rect): number {
  return Math.min(m.spinnerOfSide * Math.min(r.w, r.h), m.spinnerMaxRadius);
}

function spinnerWidth(radius: number): number {
  return Math.max(m.spinnerMinWidth, m.spinnerWidthOfRadius * radius);
}

/** The screen square the spinner of a card at `r` may touch; none when it draws no spinner. */
export function spinnerBounds(r: Rect): Rect | undefined {
  const radius = spinnerRadius(r);
  if (radius < m.spinnerMinRadius) return undefined;
  const reach = radius + spinnerWidth(radius) / 2 + strokeBleedPx;
  return { x: r.x + r.w / 2 - reach, y: r.y + r.h / 2 - reach, w: 2 * reach, h: 2 * reach };
}

/**
 * The busy spinner: a ring and a turning arc, still when `nowMs` is 0 (reduced motion). While
 * the card's file is copied, the arc stands from the top and is as long as the share copied.
 */
export function drawSpinner(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  nowMs: number,
  copied?: number,
): void {
  const radius = spinnerRadius(r);
  if (radius < m.spinnerMinRadius) return;
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  ctx.save();
  ctx.lineWidth = spinnerWidth(radius);
  ctx.lineCap = "round";
  ctx.beginPath();
  ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
  ctx.strokeStyle = palette.line;
  ctx.stroke();
  const start = copied === undefined ? ((nowMs / spinnerTurnMs) % 1) * 2 * Math.PI : -Math.PI / 2;
  const length = copied === undefined ? m.spinnerArcOfTurn : copied;
  ctx.beginPath();
  ctx.arc(cx, cy, radius, start, start + length * 2 * Math.PI);
  ctx.strokeStyle = palette.inkSoft;
  ctx.stroke();
  ctx.restore();
}
