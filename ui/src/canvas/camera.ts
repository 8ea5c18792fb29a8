// The camera and the choice of detail levels: pure functions shared by every canvas view.
// None keeps state; the canvas controller holds the camera and each card's last level.
import type { Card } from "../model/card";
import {
  detailAreaThresholds,
  detailHysteresis,
  detailSideThresholds,
  fitMargin,
  maxFlightMs,
  maxZoom,
  minZoom,
} from "../model/constants";
import { rectContainsPoint, rectsOverlap } from "../model/rect";
import type { Point, Rect } from "../model/rect";

/** The world point at the view's centre and the CSS pixels one world unit spans. */
export interface Camera {
  x: number;
  y: number;
  zoom: number;
}

export interface Viewport {
  widthPx: number;
  heightPx: number;
}

/** Widths of the panels that cover the left and right edges of the view. */
export interface Insets {
  leftPx: number;
  rightPx: number;
}

export const defaultCamera: Readonly<Camera> = Object.freeze({ x: 0, y: 0, zoom: 40 });

export const defaultInsets: Readonly<Insets> = Object.freeze({ leftPx: 0, rightPx: 0 });

export const detailLevels = ["far", "mid", "summary", "near"] as const;

export type DetailLevel = (typeof detailLevels)[number];

/** A camera path: `at(t)` is the start camera at t <= 0 and the target at t >= 1. */
export interface Flight {
  durationMs: number;
  at(t: number): Camera;
}

/** A panel never leaves less than this share of the view's width for the cards. */
const minUsableWidthShare = 0.4;

/** Flights are timed by the path's length: milliseconds per unit of the path parameter. */
const flightMsPerUnit = 380;

/** Even a flight to where the camera already is takes this long, so it reads as motion. */
const minFlightMs = 320;

/** The curvature of the zoom-and-pan path: the value its authors found most natural. */
const flightRho = Math.SQRT2;

/** Centres closer than this (squared, in world units) make a flight a pure zoom. */
const pureZoomDistanceSquared = 1e-12;

/** A viewport side below one pixel would make every division by it meaningless. */
const minViewportPx = 1;

/** Non-finite zooms read as the smallest zoom, so no camera ever carries NaN. */
export function clampZoom(zoom: number): number {
  if (Number.isNaN(zoom)) return minZoom;
  return Math.min(Math.max(zoom, minZoom), maxZoom);
}

function finiteOr(value: number, fallback: number): number {
  return Number.isFinite(value) ? value : fallback;
}

/** A usable camera from any stored or computed value: finite centre, zoom within bounds. */
export function sanitiseCamera(camera: Camera): Camera {
  const x = finiteOr(camera.x, defaultCamera.x);
  const y = finiteOr(camera.y, defaultCamera.y);
  const zoom = Number.isFinite(camera.zoom) ? clampZoom(camera.zoom) : defaultCamera.zoom;
  if (x === camera.x && y === camera.y && zoom === camera.zoom) return camera;
  return { x, y, zoom };
}

function viewWidth(viewport: Viewport): number {
  return Math.max(minViewportPx, finiteOr(viewport.widthPx, minViewportPx));
}

function viewHeight(viewport: Viewport): number {
  return Math.max(minViewportPx, finiteOr(viewport.heightPx, minViewportPx));
}

export function worldToScreen(camera: Camera, viewport: Viewport, point: Point): Point {
  return {
    x: (point.x - camera.x) * camera.zoom + viewport.widthPx / 2,
    y: (point.y - camera.y) * camera.zoom + viewport.heightPx / 2,
  };
}

export function screenToWorld(camera: Camera, viewport: Viewport, point: Point): Point {
  return {
    x: (point.x - viewport.widthPx / 2) / camera.zoom + camera.x,
    y: (point.y - viewport.heightPx / 2) / camera.zoom + camera.y,
  };
}

export function worldRectToScreen(camera: Camera, viewport: Viewport, rect: Rect): Rect {
  const corner = worldToScreen(camera, viewport, rect);
  return { x: corner.x, y: corner.y, w: rect.w * camera.zoom, h: rect.h * camera.zoom };
}

export function screenRectToWorld(camera: Camera, viewport: Viewport, rect: Rect): Rect {
  const corner = screenToWorld(camera, viewport, rect);
  return { x: corner.x, y: corner.y, w: rect.w / camera.zoom, h: rect.h / camera.zoom };
}

export function visibleWorldRect(camera: Camera, viewport: Viewport): Rect {
  const w = viewport.widthPx / camera.zoom;
  const h = viewport.heightPx / camera.zoom;
  return { x: camera.x - w / 2, y: camera.y - h / 2, w, h };
}

/** The world follows the pointer; an offset that is not a finite number moves nothing. */
export function panCamera(camera: Camera, dxPx: number, dyPx: number): Camera {
  if (!Number.isFinite(dxPx) || !Number.isFinite(dyPx)) return camera;
  return { x: camera.x - dxPx / camera.zoom, y: camera.y - dyPx / camera.zoom, zoom: camera.zoom };
}

/**
 * Zooms by the factor keeping the world point under the screen point in place. When the
 * zoom cannot change (at a bound, or a meaningless factor) the very same camera is returned.
 */
export function zoomAt(camera: Camera, viewport: Viewport, point: Point, factor: number): Camera {
  if (!Number.isFinite(factor) || factor <= 0) return camera;
  const world = screenToWorld(camera, viewport, point);
  const zoom = clampZoom(camera.zoom * factor);
  if (zoom === camera.zoom) return camera;
  const x = world.x - (point.x - viewport.widthPx / 2) / zoom;
  const y = world.y - (point.y - viewport.heightPx / 2) / zoom;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return camera;
  return { x, y, zoom };
}

/** How many pixels per unit fit a length into the room; a length of 0 fits at any zoom. */
function fittingZoom(roomPx: number, length: number): number {
  return length > 0 ? roomPx / length : Infinity;
}

/**
 * The camera that centres the rect in the band the side panels leave free, with at least
 * the margin fraction of the view free on each side.
 */
export function fitCamera(
  rect: Rect,
  viewport: Viewport,
  margin: number = fitMargin,
  insets: Insets = defaultInsets,
): Camera {
  const widthPx = viewWidth(viewport);
  const heightPx = viewHeight(viewport);
  const left = Math.max(0, finiteOr(insets.leftPx, 0));
  const right = Math.max(0, finiteOr(insets.rightPx, 0));
  const covered = left + right;
  const usableWidth = Math.max(widthPx * minUsableWidthShare, widthPx - covered);
  const leftOffset = covered > 0 ? (left * (widthPx - usableWidth)) / covered : 0;
  const free = Math.max(0, 1 - 2 * finiteOr(margin, fitMargin));
  const zoom = clampZoom(
    Math.min(
      fittingZoom(usableWidth * free, finiteOr(rect.w, 0)),
      fittingZoom(heightPx * free, finiteOr(rect.h, 0)),
    ),
  );
  const shift = leftOffset + usableWidth / 2 - widthPx / 2;
  const centreX = finiteOr(rect.x + rect.w / 2, defaultCamera.x);
  const centreY = finiteOr(rect.y + rect.h / 2, defaultCamera.y);
  return { x: centreX - shift / zoom, y: centreY, zoom };
}

export function sameCamera(a: Camera, b: Camera): boolean {
  return a.x === b.x && a.y === b.y && a.zoom === b.zoom;
}

/** Cards whose rects overlap the rect (touching is not overlapping), in the given order. */
export function cardsInRect(cards: readonly Card[], rect: Rect): Card[] {
  return cards.filter((card) => rectsOverlap(card.rect, rect));
}

/** The last card whose rect holds the point, edges included: the one drawn on top. */
export function cardAtPoint(cards: readonly Card[], point: Point): Card | undefined {
  for (let i = cards.length - 1; i >= 0; i--) {
    if (rectContainsPoint(cards[i].rect, point)) return cards[i];
  }
  return undefined;
}

export function cardAreaPx(rect: Rect, zoom: number): number {
  return rect.w * rect.h * zoom * zoom;
}

function levelIndex(level: DetailLevel): number {
  return detailLevels.indexOf(level);
}

export function detailAtLeast(level: DetailLevel | undefined, floor: DetailLevel): boolean {
  return level !== undefined && levelIndex(level) >= levelIndex(floor);
}

/** The levels at which a card is shown as a close-up card. */
export function isCloseUpLevel(level: DetailLevel | undefined): boolean {
  return detailAtLeast(level, "summary");
}

function areaThreshold(level: DetailLevel): number {
  return level === "far" ? 0 : detailAreaThresholds[level];
}

function sideThreshold(level: DetailLevel): number {
  return level === "summary" || level === "near" ? detailSideThresholds[level] : 0;
}

function levelMet(level: DetailLevel, areaPx: number, sidePx: number, slack: number): boolean {
  return (
    areaPx >= areaThreshold(level) * (1 + slack) && sidePx >= sideThreshold(level) * (1 + slack / 2)
  );
}

/**
 * The level at which to draw a card. A remembered level holds until the card passes the
 * thresholds by the hysteresis fraction, so a card at a threshold does not flicker.
 */
export function chooseDetailLevel(rect: Rect, zoom: number, previous?: DetailLevel): DetailLevel {
  const areaPx = cardAreaPx(rect, zoom);
  const sidePx = Math.min(rect.w, rect.h) * zoom;
  const slack = previous === undefined ? 0 : detailHysteresis;
  let index = previous === undefined ? 0 : levelIndex(previous);
  while (
    index < detailLevels.length - 1 &&
    levelMet(detailLevels[index + 1], areaPx, sidePx, slack)
  ) {
    index++;
  }
  while (index > 0 && !levelMet(detailLevels[index], areaPx, sidePx, -slack)) index--;
  return detailLevels[index];
}

export function easeInOutCubic(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(2 - 2 * t, 3) / 2;
}

/** sinh(a) / cosh(b) without overflow for large arguments. */
function sinhOverCosh(a: number, b: number): number {
  const absA = Math.abs(a);
  const absB = Math.abs(b);
  return (
    (Math.sign(a) * Math.exp(absA - absB) * -Math.expm1(-2 * absA)) / (1 + Math.exp(-2 * absB))
  );
}

/** cosh(a) / cosh(b) without overflow for large arguments. */
function coshOverCosh(a: number, b: number): number {
  const absA = Math.abs(a);
  const absB = Math.abs(b);
  return (Math.exp(absA - absB) * (1 + Math.exp(-2 * absA))) / (1 + Math.exp(-2 * absB));
}

interface PathPoint {
  cx: number;
  cy: number;
  width: number;
}

type PathAt = (s: number) => PathPoint;

/** The path between two views: its length S and the view at each s in 0..1. */
function zoomPanPath(c0: Point, w0: number, c1: Point, w1: number): { length: number; at: PathAt } {
  const dx = c1.x - c0.x;
  const dy = c1.y - c0.y;
  // hypot avoids overflowing the square for very distant targets.
  const d = Math.hypot(dx, dy);
  const rho = flightRho;
  const rho2 = rho * rho;
  if (!(d * d >= pureZoomDistanceSquared)) {
    const logRatio = Math.log(w1 / w0);
    const length = Math.abs(logRatio) / rho;
    const k = logRatio === 0 ? 1 : Math.sign(logRatio);
    return {
      length,
      at: (s) => ({
        cx: c0.x + s * dx,
        cy: c0.y + s * dy,
        width: w0 * Math.exp(k * rho * s * length),
      }),
    };
  }
  // The textbook b = (w1² − w0² ± ρ⁴d²) / (2wρ²d), split so that d² never overflows, and
  // r = ln(√(b² + 1) − b) written as −asinh(b), which does not cancel to ln(0) for large b.
  const widthTerm = ((w1 - w0) * (w1 + w0)) / (2 * rho2 * d);
  const b0 = widthTerm / w0 + (rho2 * d) / (2 * w0);
  const b1 = widthTerm / w1 - (rho2 * d) / (2 * w1);
  const r0 = -Math.asinh(b0);
  const r1 = -Math.asinh(b1);
  const length = (r1 - r0) / rho;
  return {
    length,
    at: (s) => {
      const sigma = s * length;
      // cosh(r0)·tanh(ρσ + r0) − sinh(r0) equals sinh(ρσ) / cosh(ρσ + r0).
      const u = (w0 / (rho2 * d)) * sinhOverCosh(rho * sigma, rho * sigma + r0);
      return {
        cx: c0.x + u * dx,
        cy: c0.y + u * dy,
        width: w0 * coshOverCosh(r0, rho * sigma + r0),
      };
    },
  };
}

/**
 * The optimal zoom-and-pan flight of van Wijk and Nuij between two cameras, measured in the
 * view's width in world units. The ends are exact; intermediate zooms are not clamped.
 */
export function flightPath(from: Camera, to: Camera, viewport: Viewport): Flight {
  const start = sanitiseCamera(from);
  const target = sanitiseCamera(to);
  const widthPx = viewWidth(viewport);
  const path = zoomPanPath(start, widthPx / start.zoom, target, widthPx / target.zoom);
  const timed = Math.abs(path.length) * flightMsPerUnit;
  const durationMs = Number.isFinite(timed)
    ? Math.min(maxFlightMs, Math.max(minFlightMs, timed))
    : maxFlightMs;
  return {
    durationMs,
    at(t: number): Camera {
      if (t >= 1) return target;
      if (!(t > 0)) return start;
      const point = path.at(t);
      const zoom = widthPx / point.width;
      const camera = { x: point.cx, y: point.cy, zoom };
      // A path that lost precision jumps rather than handing out a broken camera.
      if (
        !Number.isFinite(camera.x) ||
        !Number.isFinite(camera.y) ||
        !(zoom > 0 && zoom < Infinity)
      ) {
        return t < 0.5 ? start : target;
      }
      return camera;
    },
  };
}
