// The ground's dot grid: spacing doubles as one zooms out, so dots stay at least 28 px
// apart and their number on screen stays bounded; two fills per frame whatever the count.
import { inflateRect, type Rect } from "../../model/rect";
import { palette } from "../../theme/theme";
import { worldToScreen, type Camera, type Viewport } from "../camera";

/** Smallest on-screen spacing of the dots, in px. */
const minDotSpacingPx = 28;
/** From this on-screen spacing (px) dots are drawn larger. */
const largeDotSpacingPx = 42;
const smallDotRadiusPx = 1;
const largeDotRadiusPx = 1.25;
/** Every fourth dot in each direction is a major dot, this much larger. */
const majorEvery = 4;
const majorRadiusFactor = 1.4;
/** Slack for deciding that a coordinate is a whole multiple of the major spacing. */
const multipleTolerance = 1e-6;

export interface GridSpacing {
  /** World units between dots. */
  spacing: number;
  radiusPx: number;
}

/** The smallest power of two (fractions included) of world units that is at least 28 px on screen. */
export function gridSpacing(zoom: number): GridSpacing {
  const spacing = 2 ** Math.ceil(Math.log2(minDotSpacingPx / zoom));
  return {
    spacing,
    radiusPx: spacing * zoom >= largeDotSpacingPx ? largeDotRadiusPx : smallDotRadiusPx,
  };
}

function isMultiple(value: number, step: number): boolean {
  const ratio = value / step;
  return Math.abs(ratio - Math.round(ratio)) <= multipleTolerance;
}

/** The grid's dots over the world rectangle, split into minor and major dots (world points). */
export function gridDots(
  zoom: number,
  worldRect: Rect,
): { minor: [number, number][]; major: [number, number][]; radiusPx: number } {
  const { spacing, radiusPx } = gridSpacing(zoom);
  const major = spacing * majorEvery;
  const dots = { minor: [] as [number, number][], major: [] as [number, number][], radiusPx };
  const right = worldRect.x + worldRect.w;
  const bottom = worldRect.y + worldRect.h;
  const firstX = Math.floor(worldRect.x / spacing);
  const firstY = Math.floor(worldRect.y / spacing);
  for (let row = firstY; row * spacing <= bottom; row++) {
    const y = row * spacing;
    for (let column = firstX; column * spacing <= right; column++) {
      const x = column * spacing;
      const isMajor = isMultiple(x, major) && isMultiple(y, major);
      (isMajor ? dots.major : dots.minor).push([x, y]);
    }
  }
  return dots;
}

function fillDots(
  ctx: CanvasRenderingContext2D,
  points: readonly [number, number][],
  radius: number,
  camera: Camera,
  viewport: Viewport,
): void {
  ctx.beginPath();
  for (const [x, y] of points) {
    const at = worldToScreen(camera, viewport, { x, y });
    ctx.moveTo(at.x + radius, at.y);
    ctx.arc(at.x, at.y, radius, 0, 2 * Math.PI);
  }
  ctx.fill();
}

export function drawGridDots(
  ctx: CanvasRenderingContext2D,
  camera: Camera,
  viewport: Viewport,
  worldRect: Rect,
): void {
  // Dots whose centres lie just outside the rect still show their edges inside it.
  const reach = (largeDotRadiusPx * majorRadiusFactor) / camera.zoom;
  const dots = gridDots(camera.zoom, inflateRect(worldRect, reach));
  ctx.fillStyle = palette.gridDot;
  fillDots(ctx, dots.minor, dots.radiusPx, camera, viewport);
  ctx.fillStyle = palette.gridDotMajor;
  fillDots(ctx, dots.major, dots.radiusPx * majorRadiusFactor, camera, viewport);
}
