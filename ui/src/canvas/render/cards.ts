// One card on the canvas at its detail level: complete at `far` and `mid`; at the close-up
// levels only its body, because the near card over it shows the text, fill and done mark.
import type { Card } from "../../model/card";
import { cardReadablePath } from "../../model/cardOpen";
import { cardProgress } from "../../model/progress";
import type { Rect } from "../../model/rect";
import { palette } from "../../theme/theme";
import { isCloseUpLevel, worldRectToScreen, type DetailLevel } from "../camera";
import { restingDoneMark } from "../motion";
import { canvasMetrics as m, cardCornerRadius } from "../view/metrics";
import {
  drawDone,
  drawLiftEdge,
  drawLiftRim,
  drawLiftShadow,
  drawPaperEdge,
  strokeRing,
} from "./cardBody";
import { drawCoverTag, drawSmallFace } from "./cardFaces";
import {
  clipTab,
  drawClipTab,
  drawDoneMark,
  drawNowMark,
  drawOutMark,
  drawSpinner,
  spinnerBounds,
  type ClipTab,
} from "./cardMarks";
import type { RenderFrame } from "../renderFrame";
import { drawCoverFit, isDrawableImage, roundRectPath } from "./shapes";

/** The hover ring is centred this far outside the face, in px. */
const hoverRingOutside = 1.5;
/** The drop-target ring is centred this far outside the face, in px. */
const dropRingOutside = 2.5;
/** Dashes of a manual card's border: at least these lengths, in px, and the gap's share of the radius. */
const minDash = 3;
const minDashGap = 2;
const dashGapOfRadius = 0.6;
/** Room a popped-out mark takes from the clip tab: its size and a gap, in px. */
const outMarkReserve = m.nowMarkSize + 3;
/**
 * How far a card's drawing reaches beyond its rectangle, in px: the lift shadows (clipped to
 * 78 px), so that a card this far out of view is skipped without changing a pixel.
 */
const drawingReachPx = 80;

/** Everything drawCard needs besides the card. */
export interface CardPass {
  ctx: CanvasRenderingContext2D;
  frame: RenderFrame;
  dpr: number;
  /**
   * The fill colour that the last card drawn left set, when that card was only a filled
   * rectangle: the next such card of the same colour need not set it again. Cards are drawn
   * one after another, so nothing else draws in between.
   */
  plainFill?: string;
}

interface CardState {
  card: Card;
  r: Rect;
  level: DetailLevel;
  manual: boolean;
  lift: number;
  resizing: boolean;
  busy: boolean;
}

function isBusy(frame: RenderFrame, card: Card): boolean {
  return card.estimate.kind === "pending" && frame.resolvingIds.has(card.id);
}

/** The screen squares of the spinners of the frame's busy cards in view. */
export function spinnerRects(frame: RenderFrame): Rect[] {
  const rects: Rect[] = [];
  if (frame.resolvingIds.size === 0) return rects;
  for (const card of frame.visible) {
    if (!isBusy(frame, card)) continue;
    const r = worldRectToScreen(frame.camera, frame.viewport, card.rect);
    if (outOfView(r, frame)) continue;
    const bounds = spinnerBounds(r);
    if (bounds !== undefined) rects.push(bounds);
  }
  return rects;
}

function cardState(frame: RenderFrame, card: Card, r: Rect): CardState {
  return {
    card,
    r,
    level: frame.detailLevels.get(card.id) ?? "far",
    manual: card.estimate.kind !== "derived",
    lift: frame.lift.size === 0 ? 0 : (frame.lift.get(card.id) ?? 0),
    resizing: frame.resizingId === card.id,
    busy: isBusy(frame, card),
  };
}

/** A card whose drawing lies wholly outside the view. */
function outOfView(r: Rect, frame: RenderFrame): boolean {
  const { widthPx, heightPx } = frame.viewport;
  return (
    r.x + r.w < -drawingReachPx ||
    r.y + r.h < -drawingReachPx ||
    r.x > widthPx + drawingReachPx ||
    r.y > heightPx + drawingReachPx
  );
}

/** Draws one card; answers false when it lies out of view and nothing was drawn. */
export function drawCard(pass: CardPass, card: Card): boolean {
  const r = worldRectToScreen(pass.frame.camera, pass.frame.viewport, card.rect);
  if (outOfView(r, pass.frame)) return false;
  const state = cardState(pass.frame, card, r);
  if (state.level === "far") {
    drawFarCard(pass, state);
  } else {
    pass.plainFill = undefined;
    drawCloserCard(pass, state);
  }
  return true;
}

function doneStateOf(frame: RenderFrame, id: string) {
  return frame.doneMarks.get(id) ?? restingDoneMark;
}

/** A small card: flat, square when its corners would be too small to see. */
function drawFarCard(pass: CardPass, s: CardState): void {
  const { ctx, frame } = pass;
  const { card, r } = s;
  const radius = cardCornerRadius(r.w, r.h);
  const rounded = radius > m.minCardCornerRadius;
  const cover = frame.covers.size === 0 ? undefined : frame.covers.get(card.id);
  const withCover = isDrawableImage(cover);
  const progress = cardProgress(card);
  const clipped = rounded && (withCover || progress > 0);
  // Narrower than this, a card has no border, face, tag, done mark or spinner: all of them
  // need more room, so the cheap fill below is all there is (most cards of a large canvas).
  const bare = r.w < m.minFarWidthForBorder;
  const plain = bare && !rounded && !withCover && progress === 0 && s.lift === 0;
  const fill = s.manual ? palette.manualFill : palette.surface;
  if (plain) {
    if (pass.plainFill !== fill) ctx.fillStyle = fill;
    ctx.fillRect(r.x, r.y, r.w, r.h);
    pass.plainFill = fill;
    return;
  }
  pass.plainFill = undefined;
  if (clipped) {
    ctx.save();
    roundRectPath(ctx, r, radius);
    ctx.clip();
  }
  if (withCover) {
    drawCoverFit(ctx, cover, r);
  } else {
    ctx.fillStyle = fill;
    if (rounded) {
      roundRectPath(ctx, r, radius);
      ctx.fill();
    } else {
      ctx.fillRect(r.x, r.y, r.w, r.h);
    }
  }
  if (progress > 0) drawDone(ctx, r, progress, withCover);
  if (!bare) drawFarBorder(ctx, r, rounded ? radius : 0, s.manual);
  if (clipped) ctx.restore();
  if (!s.resizing && !bare) {
    if (withCover) drawCoverTag(ctx, card, r);
    else drawSmallFace(ctx, card, r, false, undefined);
    drawDoneMark(ctx, r, progress, doneStateOf(frame, card.id));
  }
  if (s.busy && !bare) drawSpinner(ctx, r, frame.nowMs, frame.copyShares?.get(card.id));
  if (s.lift > 0) drawLiftEdge(ctx, r, rounded ? radius : 0, s.lift);
}

/** A 1 px border inset by half a pixel, never dashed at this level. */
function drawFarBorder(
  ctx: CanvasRenderingContext2D,
  r: Rect,
  radius: number,
  manual: boolean,
): void {
  ctx.lineWidth = m.cardBorderWidth;
  ctx.strokeStyle = manual ? palette.manualLine : palette.line;
  const inset = { x: r.x + 0.5, y: r.y + 0.5, w: r.w - 1, h: r.h - 1 };
  if (radius > 0) {
    roundRectPath(ctx, inset, radius - 0.5);
    ctx.stroke();
  } else {
    ctx.strokeRect(inset.x, inset.y, inset.w, inset.h);
  }
}

/** The cover a card shows at its level: none at close-up levels when the near card shows its text. */
function shownCover(frame: RenderFrame, s: CardState): CanvasImageSource | undefined {
  if (isCloseUpLevel(s.level) && cardReadablePath(s.card) !== undefined) return undefined;
  const cover = frame.covers.get(s.card.id);
  return isDrawableImage(cover) ? cover : undefined;
}

function drawCloserCard(pass: CardPass, s: CardState): void {
  const { ctx, frame } = pass;
  const { card, r } = s;
  const d = cardCornerRadius(r.w, r.h);
  const closeUp = isCloseUpLevel(s.level);
  if (s.lift > 0) {
    drawLiftShadow(ctx, r, d, {
      lift: s.lift,
      shared: frame.liftShared,
      liftedCount: frame.lift.size,
      dpr: pass.dpr,
    });
  }
  if (s.lift < 1) drawPaperEdge(ctx, r, d, closeUp, 1 - s.lift, pass.dpr);
  ctx.fillStyle = s.manual ? palette.manualFill : palette.cardFace;
  roundRectPath(ctx, r, d);
  ctx.fill();
  const cover = shownCover(frame, s);
  const progress = closeUp ? 0 : cardProgress(card);
  if (cover !== undefined || progress > 0) {
    ctx.save();
    roundRectPath(ctx, r, d);
    ctx.clip();
    if (cover !== undefined) drawCoverFit(ctx, cover, r);
    if (progress > 0) drawDone(ctx, r, progress, cover !== undefined);
    ctx.restore();
  }
  drawBorder(ctx, r, d, s.manual);
  if (frame.hoverId === card.id && s.lift < 1) {
    ctx.save();
    ctx.globalAlpha = 1 - s.lift;
    strokeRing(ctx, r, d, hoverRingOutside, m.selectionWidth, palette.liftEdgeSoft);
    ctx.restore();
  }
  if (s.lift > 0) {
    drawLiftRim(ctx, r, d, s.lift);
    drawLiftEdge(ctx, r, d, s.lift);
  }
  if (frame.dropTargetId === card.id) {
    strokeRing(ctx, r, d, dropRingOutside, m.dropTargetWidth, palette.progressStrong);
  }
  if (s.level === "mid" && !s.resizing) drawMidMarks(pass, s, cover !== undefined);
  if (s.busy) drawSpinner(ctx, r, frame.nowMs, frame.copyShares?.get(card.id));
}

/** The face's 1 px border: dashed for a card whose hours were not derived. */
function drawBorder(ctx: CanvasRenderingContext2D, r: Rect, d: number, manual: boolean): void {
  ctx.lineWidth = m.cardBorderWidth;
  ctx.strokeStyle = manual ? palette.manualLine : palette.line;
  if (manual) ctx.setLineDash([Math.max(minDash, d), Math.max(minDashGap, dashGapOfRadius * d)]);
  roundRectPath(ctx, r, d);
  ctx.stroke();
  if (manual) ctx.setLineDash([]);
}

/** The face, clip tab, Focus star, pop-out mark and done mark of a `mid` card. */
function drawMidMarks(pass: CardPass, s: CardState, withCover: boolean): void {
  const { ctx, frame } = pass;
  const { card, r } = s;
  const inFocus = frame.nowIds.includes(card.id);
  const narrow = r.w < m.marksMinWidth;
  const out = frame.outIds.has(card.id) && !(narrow && inFocus);
  const reserve = out ? outMarkReserve : 0;
  const count = card.attachments?.length ?? 0;
  const tab: ClipTab | undefined =
    narrow && (inFocus || out) ? undefined : clipTab(ctx, r, count, reserve, !narrow);
  if (withCover) drawCoverTag(ctx, card, r);
  else drawSmallFace(ctx, card, r, inFocus, tab);
  if (tab !== undefined) drawClipTab(ctx, tab);
  if (inFocus) drawNowMark(ctx, r);
  if (out) drawOutMark(ctx, r);
  drawDoneMark(ctx, r, cardProgress(card), doneStateOf(frame, card.id));
}
