// Packing new cards into a tidy cluster and finding a free spot for it near a point,
// without covering the cards already on the canvas.
import { boundsOf, inflateRect, rectCenter, rectCenteredAt, rectsOverlap } from "../model/rect";
import type { Point, Rect, Size } from "../model/rect";

/** Clearance kept around an existing card: one number, or one per card. */
export type Margin = number | ((rect: Rect) => number);

/** Clusters are packed to about this width-to-height ratio, the shape of a screen. */
const targetAspect = 4 / 3;

/** Cluster widths tried, as multiples of the narrowest sensible width. */
const widthFactors = [1, 1.15, 1.3, 1.45, 1.6, 1.8, 2];

/** Room for rounding when a size is compared with the space left for it. */
const fitTolerance = 1e-9;

/** A spot is placed this far beyond an edge so that it does not touch what it avoids. */
const spotOffset = 1e-6;

/** The free-spot search gives up after this many candidates: placement must stay quick. */
const maxSearchSteps = 400;

/** The fallback grid of `placeClear` is built from at most this many nearby cards. */
const maxNearestCards = 120;

interface Placed {
  index: number;
  rect: Rect;
}

function marginOf(margin: Margin, rect: Rect): number {
  return typeof margin === "number" ? margin : margin(rect);
}

function distanceSquared(a: Point, b: Point): number {
  return (a.x - b.x) ** 2 + (a.y - b.y) ** 2;
}

function layoutCost(placed: readonly Placed[], totalArea: number): number {
  const bounds = boundsOf(placed.map((p) => p.rect));
  if (bounds === undefined || bounds.h <= 0 || totalArea <= 0) return Infinity;
  const aspectDistance = Math.abs(Math.log(bounds.w / bounds.h / targetAspect));
  return ((bounds.w * bounds.h) / totalArea) * (1 + aspectDistance);
}

/** Tries the cluster widths, keeps the layout closest to 4:3 with least waste, centres it. */
function packCluster(
  sizes: readonly Size[],
  centre: Point,
  gap: number,
  layout: (width: number) => Placed[],
): Rect[] {
  if (sizes.length === 0) return [];
  const totalArea = sizes.reduce((sum, s) => sum + s.w * s.h, 0);
  const widest = sizes.reduce((max, s) => Math.max(max, s.w), 0);
  const paddedArea = sizes.reduce((sum, s) => sum + (s.w + gap) * (s.h + gap), 0);
  const baseWidth = Math.max(widest, Math.sqrt(targetAspect * paddedArea));
  let best: Placed[] | undefined;
  let bestCost = Infinity;
  for (const factor of widthFactors) {
    const placed = layout(baseWidth * factor);
    const cost = layoutCost(placed, totalArea);
    if (best === undefined || cost < bestCost) {
      best = placed;
      bestCost = cost;
    }
  }
  const chosen = best ?? [];
  const bounds = boundsOf(chosen.map((p) => p.rect)) ?? { x: 0, y: 0, w: 0, h: 0 };
  const dx = centre.x - (bounds.x + bounds.w / 2);
  const dy = centre.y - (bounds.y + bounds.h / 2);
  const rects: Rect[] = new Array(sizes.length);
  for (const { index, rect } of chosen) rects[index] = { ...rect, x: rect.x + dx, y: rect.y + dy };
  return rects;
}

/** Shelves filled recursively: a tall card on the left, smaller ones packed into the room beside it. */
function shelfLayout(sizes: readonly Size[], width: number, gap: number): Placed[] {
  const remaining = sizes
    .map((size, index) => ({ size, index }))
    .sort((a, b) => b.size.h - a.size.h || b.size.w - a.size.w || a.index - b.index);
  const placed: Placed[] = [];
  const take = (at: number, x: number, y: number): Size => {
    const [{ size, index }] = remaining.splice(at, 1);
    placed.push({ index, rect: { x, y, w: size.w, h: size.h } });
    return size;
  };
  const fillSpace = (x: number, y: number, spaceW: number, spaceH: number): void => {
    let top = y;
    let roomH = spaceH;
    for (;;) {
      const at = remaining.findIndex(
        ({ size }) => size.w <= spaceW + fitTolerance && size.h <= roomH + fitTolerance,
      );
      if (at < 0) return;
      const size = take(at, x, top);
      fillSpace(x + size.w + gap, top, spaceW - size.w - gap, size.h);
      top += size.h + gap;
      roomH -= size.h + gap;
    }
  };
  let y = 0;
  while (remaining.length > 0) {
    const first = take(0, 0, y);
    fillSpace(first.w + gap, y, width - first.w - gap, first.h);
    y += first.h + gap;
  }
  return placed;
}

/** Rows in the given order, running alternately right and left, each under the row above. */
function snakeLayout(sizes: readonly Size[], width: number, gap: number): Placed[] {
  const placed: Placed[] = [];
  let next = 0;
  let top = 0;
  let previous: Placed[] | undefined;
  let leftToRight = true;
  while (next < sizes.length) {
    const last = previous?.[previous.length - 1]?.rect;
    const start = last === undefined ? 0 : leftToRight ? last.x : last.x + last.w;
    const row: Placed[] = [];
    let edge = start;
    while (next < sizes.length) {
      const size = sizes[next];
      const near = row.length === 0 ? edge : leftToRight ? edge + gap : edge - gap;
      const far = leftToRight ? near + size.w : near - size.w;
      if (row.length > 0 && Math.abs(far - start) > width + fitTolerance) break;
      const x = leftToRight ? near : far;
      row.push({ index: next, rect: { x, y: top, w: size.w, h: size.h } });
      edge = far;
      next++;
    }
    if (previous !== undefined) keepUnderTallest(row, previous);
    placed.push(...row);
    top += row.reduce((max, p) => Math.max(max, p.rect.h), 0) + gap;
    previous = row;
    leftToRight = !leftToRight;
  }
  return placed;
}

/** Shifts a row so that it overlaps in x the tallest card of the row above. */
function keepUnderTallest(row: Placed[], above: readonly Placed[]): void {
  const tallest = above.reduce((best, p) => (p.rect.h > best.rect.h ? p : best), above[0]).rect;
  const left = Math.min(...row.map((p) => p.rect.x));
  const right = Math.max(...row.map((p) => p.rect.x + p.rect.w));
  let shift = 0;
  if (right <= tallest.x) shift = tallest.x + tallest.w - right;
  else if (left >= tallest.x + tallest.w) shift = tallest.x - left;
  if (shift !== 0) for (const p of row) p.rect = { ...p.rect, x: p.rect.x + shift };
}

/** One rect per size, in the order of the sizes, packed tallest first and centred on the point. */
export function packSorted(sizes: readonly Size[], centre: Point, gap: number): Rect[] {
  return packCluster(sizes, centre, gap, (width) => shelfLayout(sizes, width, gap));
}

/** One rect per size, laid out in the given order in rows that snake left and right. */
export function packInOrder(sizes: readonly Size[], centre: Point, gap: number): Rect[] {
  return packCluster(sizes, centre, gap, (width) => snakeLayout(sizes, width, gap));
}

/** Grown rects bucketed in a grid, so that a clearance test looks only at nearby cards. */
class Clearance {
  /** Columns, then rows, of the rects touching each cell. */
  private readonly columns = new Map<number, Map<number, Rect[]>>();
  private readonly wide: Rect[] = [];
  private readonly cellSize: number;

  /** A rect spanning more cells than this is tested against every candidate instead. */
  private static readonly maxCells = 1024;

  constructor(
    readonly grown: readonly Rect[],
    cellSize: number,
  ) {
    this.cellSize = cellSize > 0 && Number.isFinite(cellSize) ? cellSize : 1;
    for (const rect of grown) {
      const range = this.range(rect);
      if (range === undefined) {
        this.wide.push(rect);
        continue;
      }
      for (let col = range.col0; col <= range.col1; col++) {
        let rows = this.columns.get(col);
        if (rows === undefined) {
          rows = new Map();
          this.columns.set(col, rows);
        }
        for (let row = range.row0; row <= range.row1; row++) {
          const list = rows.get(row);
          if (list) list.push(rect);
          else rows.set(row, [rect]);
        }
      }
    }
  }

  private cell(col: number, row: number): readonly Rect[] {
    return this.columns.get(col)?.get(row) ?? [];
  }

  private range(rect: Rect) {
    const col0 = Math.floor(rect.x / this.cellSize);
    const col1 = Math.floor((rect.x + rect.w) / this.cellSize);
    const row0 = Math.floor(rect.y / this.cellSize);
    const row1 = Math.floor((rect.y + rect.h) / this.cellSize);
    const count = (col1 - col0 + 1) * (row1 - row0 + 1);
    return count > Clearance.maxCells || !Number.isFinite(count)
      ? undefined
      : { col0, col1, row0, row1 };
  }

  /** The grown rects whose interiors overlap the rect, in their given order. */
  overlapping(rect: Rect): Rect[] {
    const range = this.range(rect);
    if (range === undefined) return this.grown.filter((g) => rectsOverlap(g, rect));
    const found = new Set<Rect>();
    for (let col = range.col0; col <= range.col1; col++) {
      for (let row = range.row0; row <= range.row1; row++) {
        for (const g of this.cell(col, row)) if (rectsOverlap(g, rect)) found.add(g);
      }
    }
    for (const g of this.wide) if (rectsOverlap(g, rect)) found.add(g);
    if (found.size <= 1) return [...found];
    return this.grown.filter((g) => found.has(g));
  }

  isClear(rect: Rect): boolean {
    const range = this.range(rect);
    if (range === undefined) return this.grown.every((g) => !rectsOverlap(g, rect));
    for (let col = range.col0; col <= range.col1; col++) {
      for (let row = range.row0; row <= range.row1; row++) {
        for (const g of this.cell(col, row)) if (rectsOverlap(g, rect)) return false;
      }
    }
    return this.wide.every((g) => !rectsOverlap(g, rect));
  }
}

function clearanceFor(size: Size, rects: readonly Rect[], margin: Margin): Clearance {
  const grown = rects.map((rect) => inflateRect(rect, marginOf(margin, rect)));
  return new Clearance(grown, Math.max(size.w, size.h, 1));
}

function searchFreeSpot(size: Size, point: Point, clearance: Clearance): Rect | undefined {
  const frontier: Point[] = [point];
  const added = new Set<string>([`${point.x},${point.y}`]);
  const add = (centre: Point): void => {
    const key = `${centre.x},${centre.y}`;
    if (added.has(key)) return;
    added.add(key);
    frontier.push(centre);
  };
  for (let step = 0; step < maxSearchSteps && frontier.length > 0; step++) {
    let nearest = 0;
    for (let i = 1; i < frontier.length; i++) {
      if (distanceSquared(frontier[i], point) < distanceSquared(frontier[nearest], point))
        nearest = i;
    }
    const [centre] = frontier.splice(nearest, 1);
    const candidate = rectCenteredAt(centre, size);
    const blocking = clearance.overlapping(candidate);
    if (blocking.length === 0) return candidate;
    for (const g of blocking) {
      add({ x: g.x - size.w / 2 - spotOffset, y: centre.y });
      add({ x: g.x + g.w + size.w / 2 + spotOffset, y: centre.y });
      add({ x: centre.x, y: g.y - size.h / 2 - spotOffset });
      add({ x: centre.x, y: g.y + g.h + size.h / 2 + spotOffset });
    }
  }
  return undefined;
}

/** The rect of that size nearest the point that keeps clear of every grown existing rect. */
export function findFreeSpot(
  size: Size,
  point: Point,
  rects: readonly Rect[],
  margin: Margin,
): Rect {
  return (
    searchFreeSpot(size, point, clearanceFor(size, rects, margin)) ?? rectCenteredAt(point, size)
  );
}

export function fitsClear(rect: Rect, rects: readonly Rect[], margin: Margin): boolean {
  return rects.every(
    (existing) => !rectsOverlap(inflateRect(existing, marginOf(margin, existing)), rect),
  );
}

function gridCandidates(size: Size, point: Point, rects: readonly Rect[], margin: Margin): Rect[] {
  const nearest = rects
    .map((rect, i) => ({ rect, i, d: distanceSquared(rectCenter(rect), point) }))
    .sort((a, b) => a.d - b.d || a.i - b.i)
    .slice(0, maxNearestCards)
    .map((entry) => entry.rect);
  const xs = [point.x - size.w / 2];
  const ys = [point.y - size.h / 2];
  for (const rect of nearest) {
    const clear = marginOf(margin, rect) + spotOffset;
    xs.push(rect.x + rect.w + clear, rect.x - clear - size.w);
    ys.push(rect.y + rect.h + clear, rect.y - clear - size.h);
  }
  const candidates: { rect: Rect; d: number }[] = [];
  for (const x of xs) {
    for (const y of ys) {
      const rect = { x, y, w: size.w, h: size.h };
      candidates.push({ rect, d: distanceSquared(rectCenter(rect), point) });
    }
  }
  return candidates.sort((a, b) => a.d - b.d).map((c) => c.rect);
}

function outsideEverything(size: Size, point: Point, rects: readonly Rect[], margin: Margin): Rect {
  const clear = rects.reduce((max, rect) => Math.max(max, marginOf(margin, rect)), 0) + spotOffset;
  const b = boundsOf(rects) ?? { x: point.x, y: point.y, w: 0, h: 0 };
  const centres: Point[] = [
    { x: b.x + b.w + clear + size.w / 2, y: point.y },
    { x: b.x - clear - size.w / 2, y: point.y },
    { x: point.x, y: b.y + b.h + clear + size.h / 2 },
    { x: point.x, y: b.y - clear - size.h / 2 },
  ];
  let best = centres[0];
  for (const centre of centres) {
    if (distanceSquared(centre, point) < distanceSquared(best, point)) best = centre;
  }
  return rectCenteredAt(best, size);
}

/** Like `findFreeSpot`, with two fallbacks, so that the answer is always clear of every margin. */
export function placeClear(size: Size, point: Point, rects: readonly Rect[], margin: Margin): Rect {
  const clearance = clearanceFor(size, rects, margin);
  const found = searchFreeSpot(size, point, clearance);
  if (found !== undefined || rects.length === 0) return found ?? rectCenteredAt(point, size);
  for (const candidate of gridCandidates(size, point, rects, margin)) {
    if (clearance.isClear(candidate)) return candidate;
  }
  return outsideEverything(size, point, rects, margin);
}

/** A rect right of, below, left of or above the host, in that order of preference. */
export function placeBeside(host: Rect, size: Size, rects: readonly Rect[], gap: number): Rect {
  const cx = host.x + host.w / 2;
  const cy = host.y + host.h / 2;
  const right = { x: host.x + host.w + gap + size.w / 2, y: cy };
  const centres: Point[] = [
    right,
    { x: cx, y: host.y + host.h + gap + size.h / 2 },
    { x: host.x - gap - size.w / 2, y: cy },
    { x: cx, y: host.y - gap - size.h / 2 },
  ];
  const clearance = clearanceFor(size, rects, gap / 2);
  for (const centre of centres) {
    const candidate = rectCenteredAt(centre, size);
    if (clearance.isClear(candidate)) return candidate;
  }
  return findFreeSpot(size, right, rects, gap);
}
