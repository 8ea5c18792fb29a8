// How close cards must lie to form a group, how much room cards placed together keep,
// and the outline drawn around a group: all follow from a card's margin.
import type { Point, Rect } from "./rect";
import { boundsOf, clamp, inflateRect } from "./rect";

export const groupOutlineStyles = ["tight", "contour"] as const;

/** "tight" (shown as "Wrapped") is a convex hull; "contour" the exact outline, holes filled. */
export type GroupOutlineStyle = (typeof groupOutlineStyles)[number];

/** A card's margin: a quarter of the side of a square of its area, within these bounds. */
const marginShare = 0.25;
const minMargin = 0.2;
const maxMargin = 0.75;
/** Shares of the pair margin kept between cards placed together, and apart. */
const togetherShare = 0.6;
const apartShare = 1.6;
/** Corner rounding: a share of the median margin, but at most a multiple of the smallest. */
const cornerMedianShare = 2 / 3;
const cornerSmallestFactor = 3;

export interface OutlineShape {
  /** Closed polygons, each a list of corner points in order. */
  loops: Point[][];
  cornerRadiusWorld: number;
  /** The rectangle holding all grown card rectangles. */
  bounds: Rect;
}

export function cardMargin(rect: Rect): number {
  return clamp(Math.sqrt(rect.w * rect.h) * marginShare, minMargin, maxMargin);
}

export function pairMargin(a: Rect, b: Rect): number {
  return cardMargin(a) + cardMargin(b);
}

export function cardGapTogether(a: Rect, b: Rect): number {
  return pairMargin(a, b) * togetherShare;
}

export function cardGapApart(a: Rect, b: Rect): number {
  return pairMargin(a, b) * apartShare;
}

/** The gap between cards packed together: from the two smallest margins. */
export function packingGap(rects: readonly Rect[]): number {
  if (rects.length === 0) return 0;
  const margins = rects.map(cardMargin).sort((a, b) => a - b);
  return (margins[0] + (margins[1] ?? margins[0])) * togetherShare;
}

/** The rectangle with the largest margin; the earliest wins a tie. */
export function largestRect(rects: readonly Rect[]): Rect | undefined {
  let best: Rect | undefined;
  for (const rect of rects) {
    if (best === undefined || cardMargin(rect) > cardMargin(best)) best = rect;
  }
  return best;
}

const cross = (o: Point, a: Point, b: Point) =>
  (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

/** Andrew's monotone chain; collinear points are dropped. */
export function convexHull(points: readonly Point[]): Point[] {
  const sorted = [...points].sort((a, b) => a.x - b.x || a.y - b.y);
  if (sorted.length < 3) return sorted;
  const chain = (ordered: Point[]) => {
    const out: Point[] = [];
    for (const p of ordered) {
      while (out.length >= 2 && cross(out[out.length - 2], out[out.length - 1], p) <= 0) out.pop();
      out.push(p);
    }
    out.pop();
    return out;
  };
  return [...chain(sorted), ...chain([...sorted].reverse())];
}

function corners(rect: Rect): Point[] {
  const right = rect.x + rect.w;
  const bottom = rect.y + rect.h;
  return [
    { x: rect.x, y: rect.y },
    { x: right, y: rect.y },
    { x: right, y: bottom },
    { x: rect.x, y: bottom },
  ];
}

interface GridEdge {
  to: number;
  dx: number;
  dy: number;
  used: boolean;
}

/** A grid of cells cut by every rectangle edge, each cell marked when a rectangle covers it. */
function coveredCells(rects: readonly Rect[], xs: number[], ys: number[]): boolean[][] {
  const cells = ys.slice(1).map(() => xs.slice(1).map(() => false));
  for (const r of rects) {
    const left = xs.indexOf(r.x);
    const right = xs.indexOf(r.x + r.w);
    const top = ys.indexOf(r.y);
    const bottom = ys.indexOf(r.y + r.h);
    for (let row = top; row < bottom; row++) {
      for (let col = left; col < right; col++) cells[row][col] = true;
    }
  }
  return cells;
}

/**
 * Directed boundary edges with the covered cell on the right (y pointing down), kept per
 * corner in the order they were added, and the corners in the order they got their first.
 */
function boundaryEdges(cells: boolean[][], columns: number) {
  const out = new Map<number, GridEdge[]>();
  const cornerId = (col: number, row: number) => row * (columns + 1) + col;
  const add = (c0: number, r0: number, c1: number, r1: number) => {
    const from = cornerId(c0, r0);
    const list = out.get(from) ?? [];
    if (list.length === 0) out.set(from, list);
    list.push({ to: cornerId(c1, r1), dx: c1 - c0, dy: r1 - r0, used: false });
  };
  const covered = (row: number, col: number) => cells[row]?.[col] === true;
  cells.forEach((cellRow, row) =>
    cellRow.forEach((isCovered, col) => {
      if (!isCovered) return;
      if (!covered(row - 1, col)) add(col, row, col + 1, row);
      if (!covered(row, col + 1)) add(col + 1, row, col + 1, row + 1);
      if (!covered(row + 1, col)) add(col + 1, row + 1, col, row + 1);
      if (!covered(row, col - 1)) add(col, row + 1, col, row);
    }),
  );
  return out;
}

function nextEdge(edges: GridEdge[], previous: GridEdge | undefined): GridEdge | undefined {
  const unused = edges.filter((edge) => !edge.used);
  if (unused.length > 1 && previous) {
    const right = unused.find((edge) => previous.dx * edge.dy - previous.dy * edge.dx > 0);
    if (right) return right;
  }
  return unused[0];
}

function traceLoop(start: number, edges: Map<number, GridEdge[]>): number[] {
  const loop = [start];
  let at = start;
  let previous: GridEdge | undefined;
  do {
    const edge = nextEdge(edges.get(at) ?? [], previous);
    // Every corner has as many edges in as out, so a loop always closes; this only guards.
    if (!edge) break;
    edge.used = true;
    if (previous && (previous.dx !== edge.dx || previous.dy !== edge.dy)) {
      loop.push(at);
    }
    previous = edge;
    at = edge.to;
  } while (at !== start);
  return loop;
}

function signedArea(points: readonly Point[]): number {
  let sum = 0;
  points.forEach((p, i) => {
    const q = points[(i + 1) % points.length];
    sum += p.x * q.y - q.x * p.y;
  });
  return sum / 2;
}

/** The outline of the union of the rectangles: outer boundaries only, so holes are filled. */
export function unionContour(rects: readonly Rect[]): Point[][] {
  const xs = [...new Set(rects.flatMap((r) => [r.x, r.x + r.w]))].sort((a, b) => a - b);
  const ys = [...new Set(rects.flatMap((r) => [r.y, r.y + r.h]))].sort((a, b) => a - b);
  if (xs.length < 2 || ys.length < 2) return [];
  const columns = xs.length - 1;
  const edges = boundaryEdges(coveredCells(rects, xs, ys), columns);
  const pointOf = (id: number): Point => ({
    x: xs[id % (columns + 1)],
    y: ys[Math.floor(id / (columns + 1))],
  });
  const loops: Point[][] = [];
  for (const [corner, list] of edges) {
    while (list.some((edge) => !edge.used)) {
      const points = traceLoop(corner, edges).map(pointOf);
      const [first, second, last] = [points[0], points[1], points[points.length - 1]];
      const straight =
        points.length > 2 &&
        ((first.x === second.x && first.x === last.x) ||
          (first.y === second.y && first.y === last.y));
      if (straight) points.shift();
      if (signedArea(points) > 0) loops.push(points);
    }
  }
  return loops;
}

/** The outline around a group's cards in the chosen style; nothing for no cards. */
export function groupOutlineShape(
  rects: readonly Rect[],
  style: GroupOutlineStyle | string,
): OutlineShape | undefined {
  if (rects.length === 0) return undefined;
  const margins = rects.map(cardMargin);
  const grown = rects.map((rect, i) => inflateRect(rect, margins[i]));
  const sorted = [...margins].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const cornerRadiusWorld = Math.min(median * cornerMedianShare, sorted[0] * cornerSmallestFactor);
  const loops = style === "tight" ? [convexHull(grown.flatMap(corners))] : unionContour(grown);
  return { loops, cornerRadiusWorld, bounds: boundsOf(grown) as Rect };
}
