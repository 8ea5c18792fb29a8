// A group's caption above its outline: grip, title in up to two lines, pencil, and a meta
// line of card count, hours and percent complete.
import type { Group } from "../../model/card";
import { clamp, inflateRect, type Rect } from "../../model/rect";
import { fonts } from "../../theme/tokens";
import { palette } from "../../theme/theme";
import { percentCompleteText, type GroupSummary } from "../view/groupText";
import { canvasMetrics as m } from "../view/metrics";
import { canvasFont, wrapToWidth } from "../view/text";
import type { GroupHandle } from "../renderFrame";
import { drawGlyphPath, glyphPath } from "./glyphs";
import { union } from "./shapes";

export const untitledGroupText = "Untitled group";
const metaSeparator = " · ";
const titleWeight = 650;
const metaWeight = 500;
/** Rows and columns of the grip's dots. */
const gripRows = 3;
const gripColumns = 2;
/** The grip's width: two dots and the spacing between their centres. */
const gripWidth = 2 * m.groupGripDotRadius + m.groupGripDotSpacing;
/** Text is set this far below the middle of its line to look centred, in px. */
const textNudgePx = 0.5;
/** Stroke of the pencil glyph, in units of its 24-unit box. */
const pencilStrokeUnits = 2;
/** Room for glyphs reaching past their measured boxes and for the outline's stroke, in px. */
const reachSlackPx = 4;

/**
 * How far a group's drawing reaches beyond the bounds of its outline, in px: the caption
 * stands above the outline, and its lines may be wider than a narrow group's cards.
 */
export const groupDrawingReachPx =
  Math.max(
    m.groupCaptionGap +
      m.groupTitleLines * m.groupTitleMaxFont * m.groupTitleLineHeight +
      m.groupMetaGap +
      m.groupMetaLineHeight,
    m.groupTitleMinWrap - m.minGroupWidthForLabel + m.groupPencilGap + m.groupPencil,
    m.groupGripGap + gripWidth,
  ) + reachSlackPx;

export interface CaptionLayout {
  handle: GroupHandle;
  /** From the grip's left edge to the end of the widest line; the caption's height. */
  box: Rect;
  lines: string[];
  untitled: boolean;
  lineHeightPx: number;
  /** Present only when the meta line fits. */
  summary?: GroupSummary;
  metaY: number;
  /** Where the text starts: the left edge of the group's cards. */
  textX: number;
}

/** The width of the meta line: the lead, and with a percent the separator, meter, gap and percent. */
export function measureMeta(ctx: CanvasRenderingContext2D, summary: GroupSummary): number {
  ctx.font = canvasFont(m.groupMetaFont, fonts.family, metaWeight);
  let width = ctx.measureText(summary.lead).width;
  if (summary.percent !== undefined) {
    width +=
      ctx.measureText(metaSeparator).width +
      m.groupMeterWidth +
      m.groupMeterGap +
      ctx.measureText(percentCompleteText(summary.percent)).width;
  }
  return width;
}

/** Whether a group whose cards span this screen rect is wide enough for its caption. */
export function hasRoomForCaption(cardsRect: Rect): boolean {
  return cardsRect.w >= m.minGroupWidthForLabel;
}

/** The caption's layout above a group whose cards span `cardsRect` on screen; none when too narrow. */
export function layoutCaption(
  ctx: CanvasRenderingContext2D,
  group: Group,
  summary: GroupSummary,
  cardsRect: Rect,
  outlineTopY: number,
): CaptionLayout | undefined {
  if (!hasRoomForCaption(cardsRect)) return undefined;
  const fontPx = clamp(
    cardsRect.w * m.groupTitleFontOfWidth,
    m.groupTitleMinFont,
    m.groupTitleMaxFont,
  );
  const lineHeightPx = fontPx * m.groupTitleLineHeight;
  const wrapWidth = Math.max(cardsRect.w, m.groupTitleMinWrap);
  const metaWidth = measureMeta(ctx, summary);
  const showsMeta = metaWidth <= wrapWidth;
  const title = group.title.trim();
  const untitled = title === "";
  ctx.font = canvasFont(fontPx, fonts.family, titleWeight);
  const lines = wrapToWidth(
    ctx,
    untitled ? untitledGroupText : title,
    wrapWidth,
    m.groupTitleLines,
  ).filter((line) => line !== "");
  if (lines.length === 0) return undefined;
  const widths = lines.map((line) => ctx.measureText(line).width);
  const height =
    lines.length * lineHeightPx + (showsMeta ? m.groupMetaGap + m.groupMetaLineHeight : 0);
  const top = outlineTopY - m.groupCaptionGap - height;
  const textX = cardsRect.x;
  const gripLeft = textX - m.groupGripGap - gripWidth;
  const widest = Math.max(...widths, showsMeta ? metaWidth : 0);
  const box = { x: gripLeft, y: top, w: textX + widest - gripLeft, h: height };
  const lastLine = lines.length - 1;
  const pencil = {
    x: textX + widths[lastLine] + m.groupPencilGap,
    y: top + lastLine * lineHeightPx + lineHeightPx / 2 - m.groupPencil / 2,
    w: m.groupPencil,
    h: m.groupPencil,
  };
  const handle: GroupHandle = {
    id: group.id,
    rect: inflateRect(union(box, pencil), m.groupCaptionHitInset),
    title: { x: textX, y: top, w: widths[0], h: lineHeightPx },
    titleFontPx: fontPx,
    pencil: inflateRect(pencil, m.groupPencilHitInset),
  };
  return {
    handle,
    box,
    lines,
    untitled,
    lineHeightPx,
    ...(showsMeta ? { summary } : {}),
    metaY: top + lines.length * lineHeightPx + m.groupMetaGap,
    textX,
  };
}

/** Draws a laid-out caption; while the group is renamed its title is left to the rename field. */
export function drawCaption(
  ctx: CanvasRenderingContext2D,
  layout: CaptionLayout,
  hovered: boolean,
  renaming: boolean,
): void {
  drawGrip(ctx, layout, hovered);
  if (!renaming) {
    ctx.font = canvasFont(layout.handle.titleFontPx, fonts.family, titleWeight);
    ctx.fillStyle = layout.untitled ? palette.inkMuted : palette.ink;
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    layout.lines.forEach((line, i) => {
      const middle = layout.box.y + (i + 0.5) * layout.lineHeightPx + textNudgePx;
      ctx.fillText(line, layout.textX, middle);
    });
    if (hovered) drawPencil(ctx, layout.handle.pencil);
  }
  if (layout.summary !== undefined) drawMeta(ctx, layout, layout.summary);
}

/** Six dots in two columns, centred on the first title line. */
function drawGrip(ctx: CanvasRenderingContext2D, layout: CaptionLayout, hovered: boolean): void {
  const radius = m.groupGripDotRadius;
  const spacing = m.groupGripDotSpacing;
  const centreY = layout.box.y + layout.lineHeightPx / 2;
  ctx.beginPath();
  for (let column = 0; column < gripColumns; column++) {
    for (let row = 0; row < gripRows; row++) {
      const x = layout.box.x + radius + column * spacing;
      const y = centreY + (row - (gripRows - 1) / 2) * spacing;
      ctx.moveTo(x + radius, y);
      ctx.arc(x, y, radius, 0, 2 * Math.PI);
    }
  }
  ctx.fillStyle = hovered ? palette.inkSoft : palette.inkMuted;
  ctx.fill();
}

function drawMeta(
  ctx: CanvasRenderingContext2D,
  layout: CaptionLayout,
  summary: GroupSummary,
): void {
  const middle = layout.metaY + m.groupMetaLineHeight / 2;
  ctx.font = canvasFont(m.groupMetaFont, fonts.family, metaWeight);
  ctx.fillStyle = palette.inkMuted;
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  let x = layout.textX;
  ctx.fillText(summary.lead, x, middle + textNudgePx);
  if (summary.percent === undefined) return;
  x += ctx.measureText(summary.lead).width;
  ctx.fillText(metaSeparator, x, middle + textNudgePx);
  x += ctx.measureText(metaSeparator).width;
  drawMeter(ctx, x, middle, summary.percent / 100);
  x += m.groupMeterWidth + m.groupMeterGap;
  ctx.fillStyle = palette.inkMuted;
  ctx.fillText(percentCompleteText(summary.percent), x, middle + textNudgePx);
}

/** A small rounded bar with the done share filled, never less than its height. */
export function drawMeter(
  ctx: CanvasRenderingContext2D,
  x: number,
  centreY: number,
  fraction: number,
): void {
  const w = m.groupMeterWidth;
  const h = m.groupMeterHeight;
  const radius = h / 2;
  const top = centreY - h / 2;
  ctx.beginPath();
  ctx.roundRect(x, top, w, h, radius);
  ctx.fillStyle = palette.railTrack;
  ctx.fill();
  ctx.beginPath();
  ctx.roundRect(x, top, Math.max(h, w * fraction), h, radius);
  ctx.fillStyle = palette.progressStrong;
  ctx.fill();
}

/** The pencil glyph in its hit box, shrunk back to its drawn size. */
export function drawPencil(ctx: CanvasRenderingContext2D, hitRect: Rect): void {
  const box = inflateRect(hitRect, -m.groupPencilHitInset);
  drawGlyphPath(ctx, glyphPath("edit"), box.x + box.w / 2, box.y + box.h / 2, box.w, {
    stroke: palette.inkSoft,
    strokeUnits: pencilStrokeUnits,
  });
}
