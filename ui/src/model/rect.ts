// Rectangle geometry on canvas units, used by every part of the front end.

/** Top-left corner and a non-negative size, in canvas units (one unit squared is one hour). */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  w: number;
  h: number;
}

export function rectCenter(rect: Rect): Point {
  return { x: rect.x + rect.w / 2, y: rect.y + rect.h / 2 };
}

/** A rectangle of the size whose centre is the point. */
export function rectCenteredAt(center: Point, size: Size): Rect {
  return { x: center.x - size.w / 2, y: center.y - size.h / 2, w: size.w, h: size.h };
}

export function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}

/** Interiors overlap; rectangles that only touch at an edge do not. */
export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

export function rectContainsRect(outer: Rect, inner: Rect): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.w <= outer.x + outer.w &&
    inner.y + inner.h <= outer.y + outer.h
  );
}

export function rectContainsPoint(rect: Rect, point: Point): boolean {
  return (
    point.x >= rect.x &&
    point.x <= rect.x + rect.w &&
    point.y >= rect.y &&
    point.y <= rect.y + rect.h
  );
}

/** The larger of the horizontal and vertical gaps; an axis along which they overlap counts 0. */
export function rectGap(a: Rect, b: Rect): number {
  const horizontal = Math.max(0, b.x - (a.x + a.w), a.x - (b.x + b.w));
  const vertical = Math.max(0, b.y - (a.y + a.h), a.y - (b.y + b.h));
  return Math.max(horizontal, vertical);
}

export function inflateRect(rect: Rect, margin: number): Rect {
  return {
    x: rect.x - margin,
    y: rect.y - margin,
    w: rect.w + 2 * margin,
    h: rect.h + 2 * margin,
  };
}

export function boundsOf(rects: readonly Rect[]): Rect | undefined {
  if (rects.length === 0) return undefined;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const r of rects) {
    left = Math.min(left, r.x);
    top = Math.min(top, r.y);
    right = Math.max(right, r.x + r.w);
    bottom = Math.max(bottom, r.y + r.h);
  }
  return { x: left, y: top, w: right - left, h: bottom - top };
}

export function rectIntersection(a: Rect, b: Rect): Rect | undefined {
  const left = Math.max(a.x, b.x);
  const top = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.w, b.x + b.w);
  const bottom = Math.min(a.y + a.h, b.y + b.h);
  if (right <= left || bottom <= top) return undefined;
  return { x: left, y: top, w: right - left, h: bottom - top };
}

function sortedDistinct(values: number[]): number[] {
  return [...new Set(values)].sort((a, b) => a - b);
}

/**
 * The area the rectangles cover inside the bound, as disjoint horizontal strips,
 * band by band from the top and left to right within a band.
 */
export function unionStrips(rects: readonly Rect[], bound: Rect): Rect[] {
  const clipped = rects
    .map((r) => rectIntersection(r, bound))
    .filter((r): r is Rect => r !== undefined);
  if (clipped.length <= 1) return clipped;
  const xs = sortedDistinct(clipped.flatMap((r) => [r.x, r.x + r.w]));
  const ys = sortedDistinct(clipped.flatMap((r) => [r.y, r.y + r.h]));
  const strips: Rect[] = [];
  for (let row = 0; row + 1 < ys.length; row++) {
    const top = ys[row];
    const bottom = ys[row + 1];
    const middleY = (top + bottom) / 2;
    let runStart: number | undefined;
    for (let col = 0; col + 1 < xs.length; col++) {
      const middle = { x: (xs[col] + xs[col + 1]) / 2, y: middleY };
      const covered = clipped.some((r) => rectContainsPoint(r, middle));
      if (covered && runStart === undefined) runStart = xs[col];
      if (!covered && runStart !== undefined) {
        strips.push({ x: runStart, y: top, w: xs[col] - runStart, h: bottom - top });
        runStart = undefined;
      }
    }
    if (runStart !== undefined) {
      const right = xs[xs.length - 1];
      strips.push({ x: runStart, y: top, w: right - runStart, h: bottom - top });
    }
  }
  return strips;
}

/** Limits a value to a range; the maximum wins when the minimum exceeds it. */
export function clamp(value: number, minimum: number, maximum: number): number {
  return Math.min(Math.max(value, minimum), maximum);
}

export function lerp(a: number, b: number, t: number): number {
  return a + (b - a) * t;
}
