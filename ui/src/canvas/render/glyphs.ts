// Icon glyphs on the canvas: each icon's stroke paths joined into one path, built once, and
// stroked in a 24-unit box scaled to the size wanted.
import { iconPaths, type IconName } from "../../model/iconPaths";

/** Icons are drawn in a box of this many units. */
export const glyphBox = 24;

/** Lucide's own stroke width, in units of the box. */
const defaultStrokeUnits = 2;

const builtPaths = new Map<string, Path2D>();

/** The one path of an icon's joined stroke paths, or of the given path data. */
export function glyphPath(nameOrData: IconName | string): Path2D {
  let path = builtPaths.get(nameOrData);
  if (path === undefined) {
    const parts = (iconPaths as Record<string, readonly string[]>)[nameOrData];
    path = new Path2D(parts === undefined ? nameOrData : parts.join(" "));
    builtPaths.set(nameOrData, path);
  }
  return path;
}

export interface GlyphPaint {
  stroke?: string;
  /** Stroke width in units of the 24-unit box. */
  strokeUnits?: number;
  /** The least stroke width on screen, in px. */
  minStrokePx?: number;
  /** Stroke width on screen in px; replaces `strokeUnits`. */
  strokePx?: number;
  fill?: string;
}

/**
 * Moves the context so that the 24-unit box of a glyph of `sizePx` is centred on (cx, cy);
 * answers the scale. The caller saves and restores.
 */
export function enterGlyphBox(
  ctx: CanvasRenderingContext2D,
  cx: number,
  cy: number,
  sizePx: number,
): number {
  const scale = sizePx / glyphBox;
  ctx.translate(cx - sizePx / 2, cy - sizePx / 2);
  ctx.scale(scale, scale);
  return scale;
}

/** Strokes (and optionally fills) a glyph centred on (cx, cy) with round caps and joins. */
export function drawGlyphPath(
  ctx: CanvasRenderingContext2D,
  path: Path2D,
  cx: number,
  cy: number,
  sizePx: number,
  paint: GlyphPaint,
): void {
  if (!(sizePx > 0)) return;
  ctx.save();
  const scale = enterGlyphBox(ctx, cx, cy, sizePx);
  if (paint.fill !== undefined) {
    ctx.fillStyle = paint.fill;
    ctx.fill(path);
  }
  if (paint.stroke !== undefined) {
    const units =
      paint.strokePx !== undefined
        ? paint.strokePx / scale
        : (paint.strokeUnits ?? defaultStrokeUnits);
    ctx.lineWidth = Math.max(units, (paint.minStrokePx ?? 0) / scale);
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = paint.stroke;
    ctx.stroke(path);
  }
  ctx.restore();
}
