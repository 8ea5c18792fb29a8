// Screen-pixel sizes of everything the canvas draws, and the layout functions that turn a
// card's size on screen into font sizes, paddings and the choice of face. Arithmetic only:
// these run several times per card per frame.
import { clamp } from "../../model/rect";
import type { DoneMarkLayout } from "../motion";

/** Sizes in CSS pixels on screen; keys ending in `Of...` are ratios. */
export const canvasMetrics = Object.freeze({
  groupOutlineWidth: 1,
  groupOutlineWidthActive: 1.5,
  groupDash: Object.freeze([6, 5]) as readonly number[],
  groupTitleMinFont: 15,
  groupTitleMaxFont: 24,
  groupTitleFontOfWidth: 0.06,
  groupTitleLines: 2,
  groupTitleMinWrap: 140,
  groupTitleLineHeight: 1.2,
  groupMetaFont: 12,
  groupMetaLineHeight: 16,
  groupMetaGap: 3,
  groupCaptionGap: 6,
  groupCaptionHitInset: 5,
  groupGripDotRadius: 1.3,
  groupGripDotSpacing: 4.5,
  groupGripGap: 8,
  groupMeterWidth: 24,
  groupMeterHeight: 4,
  groupMeterGap: 5,
  groupPencil: 14,
  groupPencilGap: 6,
  groupPencilHitInset: 5,
  cardBorderWidth: 1,
  cardEdge: 2,
  cardShadowBlur: 18,
  cardShadowOffsetY: 6,
  doneEdgeWidth: 2,
  doneEdgeHairlineUnder: 60,
  doneEdgeMinCardHeight: 12,
  doneMarkOfSide: 0.18,
  doneMarkMinSize: 12,
  doneMarkMaxSize: 30,
  doneMarkMinCardOfSize: 4,
  doneMarkRing: 2.5,
  doneMarkTick: 4.5,
  doneMarkMinRingPx: 1,
  doneMarkMinTickPx: 1.5,
  spinnerOfSide: 0.16,
  spinnerMaxRadius: 20,
  spinnerMinRadius: 3,
  spinnerWidthOfRadius: 0.22,
  spinnerMinWidth: 1.5,
  spinnerArcOfTurn: 0.3,
  cardTitleMinFont: 12,
  cardTitleMaxFont: 18,
  cardBadgeMinFont: 11,
  cardBadgeMaxFont: 14,
  cardBadgeOfTitle: 0.85,
  cardTextPadOfWidth: 0.07,
  cardTextPadMin: 6,
  cardTextPadMax: 12,
  titleFaceMinWidth: 84,
  markOfWidth: 0.5,
  markOfHeight: 0.55,
  markMaxSize: 36,
  markMinSize: 8,
  markGlyphOfSize: 0.9,
  chipGlyphOfWidth: 0.4,
  chipGlyphOfHeight: 0.36,
  chipGlyphMinSize: 11,
  chipGlyphMaxSize: 22,
  chipHoursOfHeight: 0.26,
  chipGapOfGlyph: 0.15,
  chipMinWidth: 36,
  chipEdge: 3,
  cardBadgeGlyphOfFont: 1.15,
  coverTagHeightOfFont: 1.5,
  coverTagPadOfFont: 0.45,
  coverTagGlyphOfFont: 1.1,
  coverTagGapOfFont: 0.3,
  coverTagRadiusOfHeight: 0.3,
  coverTagInsetOfSide: 0.06,
  coverTagMinInset: 3,
  coverTagMinCardOfHeight: 2.4,
  waveformMarkOfWidth: 0.7,
  waveformMarkOfHeight: 0.45,
  waveformMarkMinWidth: 38,
  waveformBarPitch: 8,
  waveformMarkBars: Object.freeze({ min: 5, max: 8 }),
  waveformTitleBars: Object.freeze({ min: 8, max: 24 }),
  marksMinWidth: 56,
  selectionWidth: 2,
  liftEdgeWidth: 3,
  liftEdgeInside: 1,
  liftHaloWidth: 8,
  liftShadows: Object.freeze([
    Object.freeze({ offsetY: 18, blur: 30, spread: -8 }),
    Object.freeze({ offsetY: 5, blur: 7, spread: -3 }),
  ]),
  liftRimWidth: 1,
  liftSharedStrength: 0.55,
  liftShadowLimit: 32,
  dropTargetWidth: 2.5,
  minCardCornerRadius: 1.5,
  maxCardCornerRadius: 24,
  minGroupWidthForLabel: 70,
  minFarWidthForBorder: 6,
  clipHeight: 18,
  clipFont: 11,
  clipIcon: 11,
  clipPaddingX: 5,
  clipGap: 3,
  clipRadius: 5,
  clipInset: 6,
  clipEdge: 2,
  nowMarkSize: 13,
  nowMarkInset: 11,
});

/** Corner radius as a share of the square root of the card's on-screen area. */
export const cardCornerOfSide = 0.05;

/**
 * How far a resting card's drawing reaches beyond its rectangle, in px: its paper shadow (a
 * blur reaches no further than twice its radius, and the shadow falls 6 px) and the rings
 * around it. Cards this close to the view are drawn, so what shows at the view's edges does
 * not depend on where the view lies.
 */
export const restingCardReachPx =
  2 * canvasMetrics.cardShadowBlur + canvasMetrics.cardShadowOffsetY + canvasMetrics.cardEdge;

/** Title font as a share of the card's on-screen width. */
export const titleFontOfWidth = 0.085;

/** Title line height as a multiple of the title font. */
export const titleLineHeightOfFont = 1.25;

const m = canvasMetrics;

export interface CardTextMetrics {
  titleFontPx: number;
  lineHeightPx: number;
  badgeFontPx: number;
  padPx: number;
  markPx: number;
}

export interface ChipLayout {
  glyphPx: number;
  hoursFontPx: number;
  gapPx: number;
}

export interface CoverTagLayout {
  fontPx: number;
  heightPx: number;
  padPx: number;
  insetPx: number;
  glyphPx: number;
  gapPx: number;
}

export type CardFaceKind = "title" | "chip" | "mark" | "plain";

export interface BarRange {
  min: number;
  max: number;
}

export function cardCornerRadius(w: number, h: number): number {
  return clamp(Math.sqrt(w * h) * cardCornerOfSide, m.minCardCornerRadius, m.maxCardCornerRadius);
}

export function cardTextMetrics(w: number, h: number): CardTextMetrics {
  const titleFontPx = clamp(titleFontOfWidth * w, m.cardTitleMinFont, m.cardTitleMaxFont);
  return {
    titleFontPx,
    lineHeightPx: titleLineHeightOfFont * titleFontPx,
    badgeFontPx: clamp(m.cardBadgeOfTitle * titleFontPx, m.cardBadgeMinFont, m.cardBadgeMaxFont),
    padPx: clamp(m.cardTextPadOfWidth * w, m.cardTextPadMin, m.cardTextPadMax),
    markPx: Math.min(m.markMaxSize, m.markOfWidth * w, m.markOfHeight * h),
  };
}

export function chipLayout(w: number, h: number): ChipLayout | undefined {
  const glyphPx = Math.min(m.chipGlyphMaxSize, m.chipGlyphOfWidth * w, m.chipGlyphOfHeight * h);
  if (glyphPx < m.chipGlyphMinSize || w < m.chipMinWidth) return undefined;
  const hoursFontPx = clamp(m.chipHoursOfHeight * h, m.cardBadgeMinFont, m.cardBadgeMaxFont);
  const gapPx = m.chipGapOfGlyph * glyphPx;
  if (h < glyphPx + gapPx + hoursFontPx + 2 * m.chipEdge) return undefined;
  return { glyphPx, hoursFontPx, gapPx };
}

export function cardFaceKind(w: number, h: number): CardFaceKind {
  const text = cardTextMetrics(w, h);
  if (w >= m.titleFaceMinWidth && h >= 2 * text.padPx + text.lineHeightPx) return "title";
  if (chipLayout(w, h) !== undefined) return "chip";
  if (text.markPx >= m.markMinSize) return "mark";
  return "plain";
}

export function coverTagLayout(w: number, h: number): CoverTagLayout | undefined {
  if (w < m.chipMinWidth) return undefined;
  const { badgeFontPx: b, padPx: p } = cardTextMetrics(w, h);
  const heightPx = m.coverTagHeightOfFont * b;
  if (h < m.coverTagMinCardOfHeight * heightPx) return undefined;
  return {
    fontPx: b,
    heightPx,
    padPx: m.coverTagPadOfFont * b,
    insetPx: clamp(m.coverTagInsetOfSide * Math.min(w, h), m.coverTagMinInset, p),
    glyphPx: w >= m.titleFaceMinWidth ? m.coverTagGlyphOfFont * b : 0,
    gapPx: m.coverTagGapOfFont * b,
  };
}

export function doneMarkLayout(w: number, h: number): DoneMarkLayout | undefined {
  const sizePx = clamp(m.doneMarkOfSide * Math.sqrt(w * h), m.doneMarkMinSize, m.doneMarkMaxSize);
  if (Math.min(w, h) < m.doneMarkMinCardOfSize * sizePx) return undefined;
  return { sizePx, insetPx: cardTextMetrics(w, h).padPx };
}

export function waveformBarCount(w: number, range: BarRange): number {
  return clamp(Math.round(w / m.waveformBarPitch), range.min, range.max);
}
