// What a card shows on its face at the far and mid levels: the title face, the chip, the
// mark, the waveform, and the hours tag over a cover.
import { displayKind, type Card } from "../../model/card";
import { kindIcons } from "../../model/kinds";
import { formatHours } from "../../model/labels";
import { cardProgress, doneUnitCount } from "../../model/progress";
import type { Rect } from "../../model/rect";
import { downsampleWaveform } from "../../model/waveform";
import { fonts } from "../../theme/tokens";
import { palette } from "../../theme/theme";
import { cardMarkContent } from "../view/markContent";
import {
  canvasMetrics as m,
  cardFaceKind,
  cardTextMetrics,
  chipLayout,
  coverTagLayout,
  doneMarkLayout,
  waveformBarCount,
} from "../view/metrics";
import { canvasFont, wrapToWidth } from "../view/text";
import type { ClipTab } from "./cardMarks";
import { drawGlyphPath, glyphPath } from "./glyphs";
import { roundRectPath } from "./shapes";

/** Weights of the title and of the hours figures. */
const titleWeight = 500;
const figureWeight = 600;
/** Room the Focus star takes from the left of a title, in px (less the pad). */
const focusIndentPx = 22;
/** Space between the clip tab's bottom edge and text below it, in px. */
const belowClipTabPx = 3;
/** Space kept between text and a clip tab beside it, in px. */
const besideClipTabPx = 3;
/** Badge line height as a multiple of its font. */
const badgeLineOfFont = 1.2;
/** The title fills at most this share of the card's height, plus a pad. */
const titleBlockOfHeight = 0.6;
/** An audio title face keeps at most this many title lines, leaving room for the waveform. */
const audioTitleLines = 2;
/** A waveform strip lower than this (px) is left out. */
const minWaveformStripPx = 10;
/** Bar width as a share of its pitch. */
const waveformBarOfPitch = 0.65;
/** Text is set this far below the middle to look centred, in px. */
const textNudgePx = 0.5;

/** Strokes the kind glyph of a card centred on (cx, cy). */
export function drawKindGlyph(
  ctx: CanvasRenderingContext2D,
  card: Card,
  cx: number,
  cy: number,
  sizePx: number,
): void {
  drawGlyph(ctx, kindIcons[displayKind(card)], cx, cy, sizePx);
}

/** A glyph in the muted ink, at least 1 px thick. */
export function drawGlyph(
  ctx: CanvasRenderingContext2D,
  name: string,
  cx: number,
  cy: number,
  sizePx: number,
): void {
  drawGlyphPath(ctx, glyphPath(name), cx, cy, sizePx, {
    stroke: palette.inkMuted,
    strokeUnits: 2,
    minStrokePx: 1,
  });
}

/** Waveform bars across the box, those up to the progress in the progress colour. */
export function drawWaveform(
  ctx: CanvasRenderingContext2D,
  bars: readonly number[],
  box: Rect,
  progress: number,
): void {
  if (bars.length === 0) return;
  const pitch = box.w / bars.length;
  const barWidth = waveformBarOfPitch * pitch;
  const middle = box.y + box.h / 2;
  for (const done of [true, false]) {
    ctx.beginPath();
    bars.forEach((value, i) => {
      if ((i + 0.5) / bars.length <= progress !== done) return;
      const half = Math.max(1, (value / 100) * (box.h / 2));
      const x = box.x + (i + 0.5) * pitch - barWidth / 2;
      ctx.roundRect(x, middle - half, barWidth, 2 * half, Math.min(barWidth, 2 * half) / 2);
    });
    ctx.fillStyle = done ? palette.progressLine : palette.line;
    ctx.fill();
  }
}

/** The face of a small card: title, chip, mark or nothing, by its size on screen. */
export function drawSmallFace(
  ctx: CanvasRenderingContext2D,
  card: Card,
  r: Rect,
  inFocus: boolean,
  tab: ClipTab | undefined,
): void {
  switch (cardFaceKind(r.w, r.h)) {
    case "title":
      return drawTitleFace(ctx, card, r, inFocus, tab);
    case "chip":
      return drawChip(ctx, card, r);
    case "mark":
      return drawMark(ctx, card, r);
    case "plain":
      return;
  }
}

/** Where the title's text may go, after the Focus star's indent and the clip tab. */
function titleArea(
  r: Rect,
  pad: number,
  lineHeight: number,
  inFocus: boolean,
  tab: ClipTab | undefined,
): { left: number; width: number; top: number; bottom: number } {
  const indent = inFocus ? Math.max(0, focusIndentPx - pad) : 0;
  const left = r.x + pad + indent;
  let width = r.x + r.w - pad - left;
  let top = r.y + pad;
  const bottom = r.y + r.h - pad;
  if (tab !== undefined) {
    const below = tab.rect.y + tab.rect.h + m.clipEdge + belowClipTabPx;
    if (bottom - below >= lineHeight) top = Math.max(top, below);
    else width = tab.rect.x - besideClipTabPx - left;
  }
  return { left, width, top, bottom };
}

function badgeText(card: Card): string {
  const hours = formatHours(card.hours);
  const units = card.units ?? [];
  if (units.length === 0) return hours;
  return `${doneUnitCount(units)}/${units.length} · ${hours}`;
}

function hasWaveform(card: Card): card is Card & { waveform: number[] } {
  return card.type === "audio" && card.waveform !== undefined && card.waveform.length > 0;
}

export function drawTitleFace(
  ctx: CanvasRenderingContext2D,
  card: Card,
  r: Rect,
  inFocus: boolean,
  tab: ClipTab | undefined,
): void {
  const text = cardTextMetrics(r.w, r.h);
  const pad = text.padPx;
  const area = titleArea(r, pad, text.lineHeightPx, inFocus, tab);
  if (!(area.width > 0)) return;
  const badgeHeight = text.badgeFontPx * badgeLineOfFont + pad / 2;
  const showsBadge = area.bottom - area.top >= text.lineHeightPx + badgeHeight;
  const blockBottom = Math.min(
    showsBadge ? area.bottom - badgeHeight : area.bottom,
    r.y + titleBlockOfHeight * r.h + pad,
  );
  const audio = hasWaveform(card);
  let maxLines = Math.max(1, Math.floor((blockBottom - area.top) / text.lineHeightPx));
  if (audio) maxLines = Math.min(maxLines, audioTitleLines);
  ctx.font = canvasFont(text.titleFontPx, fonts.family, titleWeight);
  ctx.fillStyle = palette.ink;
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
  const lines = wrapToWidth(ctx, card.title, area.width, maxLines);
  lines.forEach((line, i) => ctx.fillText(line, area.left, area.top + i * text.lineHeightPx));
  const badgeTop = showsBadge ? area.bottom - badgeHeight : area.bottom;
  if (audio) {
    const stripTop = area.top + lines.length * text.lineHeightPx + pad / 2;
    const stripBottom = badgeTop - pad / 2;
    if (stripBottom - stripTop >= minWaveformStripPx) {
      const bars = downsampleWaveform(card.waveform, waveformBarCount(r.w, m.waveformTitleBars));
      const box = { x: r.x + pad, y: stripTop, w: r.w - 2 * pad, h: stripBottom - stripTop };
      drawWaveform(ctx, bars, box, cardProgress(card));
    }
  }
  if (showsBadge) drawBadge(ctx, card, r, text.badgeFontPx, pad, area.bottom);
}

/** The hours (and parts) figure in the bottom-right corner, with the kind glyph when it fits. */
function drawBadge(
  ctx: CanvasRenderingContext2D,
  card: Card,
  r: Rect,
  fontPx: number,
  pad: number,
  bottom: number,
): void {
  let right = r.x + r.w - pad;
  const mark = cardProgress(card) >= 1 ? doneMarkLayout(r.w, r.h) : undefined;
  if (mark !== undefined) right -= mark.sizePx + pad / 2;
  const text = badgeText(card);
  ctx.font = canvasFont(fontPx, fonts.family, figureWeight);
  ctx.fillStyle = palette.inkSoft;
  ctx.textAlign = "right";
  ctx.textBaseline = "bottom";
  ctx.fillText(text, right, bottom);
  const glyph = fontPx * m.cardBadgeGlyphOfFont;
  const textLeft = right - ctx.measureText(text).width;
  if (r.x + pad + glyph + pad / 2 <= textLeft) {
    drawKindGlyph(ctx, card, r.x + pad + glyph / 2, bottom - glyph / 2, glyph);
  }
}

/** The kind glyph over the hours, centred; the mark when the hours do not fit across. */
export function drawChip(ctx: CanvasRenderingContext2D, card: Card, r: Rect): void {
  const chip = chipLayout(r.w, r.h);
  if (chip === undefined) return;
  const hours = formatHours(card.hours);
  ctx.font = canvasFont(chip.hoursFontPx, fonts.family, figureWeight);
  if (ctx.measureText(hours).width > r.w - 2 * m.chipEdge) {
    drawMark(ctx, card, r);
    return;
  }
  const column = chip.glyphPx + chip.gapPx + chip.hoursFontPx;
  const top = r.y + (r.h - column) / 2;
  const cx = r.x + r.w / 2;
  drawKindGlyph(ctx, card, cx, top + chip.glyphPx / 2, chip.glyphPx);
  ctx.font = canvasFont(chip.hoursFontPx, fonts.family, figureWeight);
  ctx.fillStyle = palette.inkSoft;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(hours, cx, top + chip.glyphPx + chip.gapPx + chip.hoursFontPx / 2 + textNudgePx);
}

/** The kind glyph, or an audio card's waveform, centred in the card. */
export function drawMark(ctx: CanvasRenderingContext2D, card: Card, r: Rect): void {
  const markPx = cardTextMetrics(r.w, r.h).markPx;
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const content = cardMarkContent(card, r.w);
  if (content.kind === "glyph") {
    drawGlyph(ctx, content.glyph, cx, cy, m.markGlyphOfSize * markPx);
    return;
  }
  const w = m.waveformMarkOfWidth * r.w;
  const h = Math.min(m.waveformMarkOfHeight * r.h, 1.5 * markPx);
  const bars = downsampleWaveform(content.slices, waveformBarCount(r.w, m.waveformMarkBars));
  drawWaveform(ctx, bars, { x: cx - w / 2, y: cy - h / 2, w, h }, cardProgress(card));
}

/** The hours tag over a cover, moved left of the done mark on a finished card. */
export function drawCoverTag(ctx: CanvasRenderingContext2D, card: Card, r: Rect): void {
  const tag = coverTagLayout(r.w, r.h);
  if (tag === undefined) return;
  const hours = formatHours(card.hours);
  ctx.font = canvasFont(tag.fontPx, fonts.family, figureWeight);
  const textWidth = ctx.measureText(hours).width;
  const mark = cardProgress(card) >= 1 ? doneMarkLayout(r.w, r.h) : undefined;
  const right =
    mark !== undefined
      ? r.x + r.w - mark.insetPx - mark.sizePx - tag.insetPx
      : r.x + r.w - tag.insetPx;
  const centreY =
    mark !== undefined
      ? r.y + r.h - mark.insetPx - mark.sizePx / 2
      : r.y + r.h - tag.insetPx - tag.heightPx / 2;
  const room = right - r.x - tag.insetPx;
  let width = textWidth + 2 * tag.padPx;
  const withGlyph = tag.glyphPx > 0 && width + tag.glyphPx + tag.gapPx <= room;
  if (withGlyph) width += tag.glyphPx + tag.gapPx;
  if (width > room) return;
  const left = right - width;
  const box = { x: left, y: centreY - tag.heightPx / 2, w: width, h: tag.heightPx };
  roundRectPath(ctx, box, m.coverTagRadiusOfHeight * tag.heightPx);
  ctx.fillStyle = palette.cardFace;
  ctx.fill();
  if (withGlyph) drawKindGlyph(ctx, card, left + tag.padPx + tag.glyphPx / 2, centreY, tag.glyphPx);
  ctx.font = canvasFont(tag.fontPx, fonts.family, figureWeight);
  ctx.fillStyle = palette.ink;
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  ctx.fillText(hours, right - tag.padPx, centreY + textNudgePx);
}
