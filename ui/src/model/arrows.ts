// Arrow geometry: where an arrow's ends meet the cards it joins, and the hand-drawn
// shape, which is the same for a given arrow on every frame so that it never wobbles.
import type { CardLookup, InkArrow, ArrowEnd } from "./ink";
import { isCardToCardArrow } from "./ink";
import type { Point, Rect } from "./rect";
import { rectCenter } from "./rect";

export interface Segment {
  from: Point;
  to: Point;
}

/** A cubic Bézier curve and the two ends of the arrow head's strokes. */
export interface ArrowShape {
  from: Point;
  control1: Point;
  control2: Point;
  to: Point;
  head: [Point, Point];
}

/** Share of a card's shorter side an arrow's stroke may be wide. */
const widthCapShare = 0.03;
/** Curve bow: share of the length, and its largest value in canvas units. */
const bowShare = 0.1;
const maxBow = 0.75;
/** Wobble: share of the length, and its largest value in stroke widths. */
const wobbleShare = 0.05;
const maxWobbleWidths = 2.2;
/** Head length in stroke widths, and its largest share of the length. */
const headWidths = 4.2;
const maxHeadShare = 0.45;
/** Half-angle of the head in radians, and the range of its wobble. */
const headHalfAngle = 0.5;
const headAngleWobble = 0.12;
/** Length a card-to-card arrow must exceed to count as drawn, in canvas units. */
const minCardArrowLength = 12;

function endRect(end: ArrowEnd, lookup: CardLookup): Rect | undefined {
  return end.kind === "card" ? lookup(end.cardId) : { x: end.x, y: end.y, w: 0, h: 0 };
}

/** Where the ray from the rectangle's centre towards a point leaves it, grown by the gap. */
function edgeToward(rect: Rect, toward: Point, gap: number): Point {
  const center = rectCenter(rect);
  const dx = toward.x - center.x;
  const dy = toward.y - center.y;
  if (dx === 0 && dy === 0) return center;
  const alongX = dx === 0 ? Infinity : (rect.w / 2 + gap) / Math.abs(dx);
  const alongY = dy === 0 ? Infinity : (rect.h / 2 + gap) / Math.abs(dy);
  const factor = Math.min(alongX, alongY);
  return { x: center.x + dx * factor, y: center.y + dy * factor };
}

/** The arrow's segment from end to end; nothing when one of its cards is missing. */
export function arrowEnds(arrow: InkArrow, lookup: CardLookup, gap: number): Segment | undefined {
  const fromRect = endRect(arrow.from, lookup);
  const toRect = endRect(arrow.to, lookup);
  if (!fromRect || !toRect) return undefined;
  const place = (end: ArrowEnd, own: Rect, other: Rect): Point =>
    end.kind === "point" ? { x: end.x, y: end.y } : edgeToward(own, rectCenter(other), gap);
  return { from: place(arrow.from, fromRect, toRect), to: place(arrow.to, toRect, fromRect) };
}

/** The arrow with both ends turned into points where they are now; nothing when a card is missing. */
export function detachArrow(arrow: InkArrow, lookup: CardLookup): InkArrow | undefined {
  const segment = arrowEnds(arrow, lookup, 0);
  if (!segment) return undefined;
  return {
    ...arrow,
    from: { kind: "point", ...segment.from },
    to: { kind: "point", ...segment.to },
  };
}

/** The widest stroke the arrow may have: a share of the smaller card's shorter side. */
export function arrowWidthCap(arrow: InkArrow, lookup: CardLookup): number {
  const cards = [arrow.from, arrow.to]
    .map((end) => (end.kind === "card" ? lookup(end.cardId) : undefined))
    .filter((rect): rect is Rect => rect !== undefined);
  if (cards.length === 0) return Infinity;
  const smaller = cards.reduce((a, b) => (b.w * b.h < a.w * a.h ? b : a));
  return Math.min(smaller.w, smaller.h) * widthCapShare;
}

export function arrowLength(segment: Segment): number {
  return Math.hypot(segment.to.x - segment.from.x, segment.to.y - segment.from.y);
}

function unitDirection(segment: Segment): Point {
  const length = arrowLength(segment);
  if (length === 0) return { x: 0, y: 0 };
  return {
    x: (segment.to.x - segment.from.x) / length,
    y: (segment.to.y - segment.from.y) / length,
  };
}

/** A straight segment of the length, centred between the facing edges of two rectangles. */
export function shortArrowBetween(a: Rect, b: Rect, length: number): Segment | undefined {
  const ca = rectCenter(a);
  const cb = rectCenter(b);
  if (ca.x === cb.x && ca.y === cb.y) return undefined;
  const ea = edgeToward(a, cb, 0);
  const eb = edgeToward(b, ca, 0);
  const middle = { x: (ea.x + eb.x) / 2, y: (ea.y + eb.y) / 2 };
  const u = unitDirection({ from: ca, to: cb });
  const half = length / 2;
  return {
    from: { x: middle.x - u.x * half, y: middle.y - u.y * half },
    to: { x: middle.x + u.x * half, y: middle.y + u.y * half },
  };
}

/** The segment moved along its normal; a positive distance moves it to the right of its way. */
export function offsetSegment(segment: Segment, distance: number): Segment {
  const length = arrowLength(segment);
  if (length === 0 || distance === 0) return segment;
  const nx = (-(segment.to.y - segment.from.y) / length) * distance;
  const ny = ((segment.to.x - segment.from.x) / length) * distance;
  return {
    from: { x: segment.from.x + nx, y: segment.from.y + ny },
    to: { x: segment.to.x + nx, y: segment.to.y + ny },
  };
}

/** The first and the last stretch of the given length. */
export function splitSegmentEnds(segment: Segment, length: number): { out: Segment; in: Segment } {
  const u = unitDirection(segment);
  return {
    out: {
      from: segment.from,
      to: { x: segment.from.x + u.x * length, y: segment.from.y + u.y * length },
    },
    in: {
      from: { x: segment.to.x - u.x * length, y: segment.to.y - u.y * length },
      to: segment.to,
    },
  };
}

export function cardArrowLongEnough(arrow: InkArrow, segment: Segment): boolean {
  return isCardToCardArrow(arrow) && arrowLength(segment) > minCardArrowLength;
}

/** A seeded source of draws from −0.5 up to 0.5, so that an arrow keeps its shape. */
function seededDraws(seed: string): () => number {
  let state = 2166136261;
  for (let i = 0; i < seed.length; i++) {
    state ^= seed.charCodeAt(i);
    state = Math.imul(state, 16777619) >>> 0;
  }
  return () => {
    state ^= state >>> 15;
    state = Math.imul(state, 2246822507) >>> 0;
    state ^= state >>> 13;
    state = Math.imul(state, 3266489909) >>> 0;
    state = (state ^ (state >>> 16)) >>> 0;
    return state / 2 ** 32 - 0.5;
  };
}

function rotate(v: Point, angle: number): Point {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return { x: v.x * cos - v.y * sin, y: v.x * sin + v.y * cos };
}

/** The hand-drawn arrow along a segment, its wobble seeded by the arrow's id. */
export function arrowPath(
  segment: Segment,
  seed: string,
  width: number,
  bow: boolean,
  minHeadLength: number,
): ArrowShape {
  const { from, to } = segment;
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const length = arrowLength(segment) || 1;
  const normal = { x: -dy / length, y: dx / length };
  const draw = seededDraws(seed);
  const bowAmount = bow ? Math.min(bowShare * length, maxBow) : 0;
  const wobble = Math.min(wobbleShare * length, maxWobbleWidths * width);
  const control = (share: number): Point => {
    const offset = bowAmount + draw() * wobble;
    return {
      x: from.x + dx * share + normal.x * offset,
      y: from.y + dy * share + normal.y * offset,
    };
  };
  const control1 = control(1 / 3);
  const control2 = control(2 / 3);
  const headDirection = unitDirection({ from: control2, to });
  const headLength = Math.min(Math.max(headWidths * width, minHeadLength), maxHeadShare * length);
  const stroke = (sign: number): Point => {
    const turned = rotate(headDirection, sign * (headHalfAngle + draw() * headAngleWobble));
    return { x: to.x - turned.x * headLength, y: to.y - turned.y * headLength };
  };
  const left = stroke(1);
  const right = stroke(-1);
  return { from, control1, control2, to, head: [left, right] };
}

/** n + 1 points of the curve at t = 0, 1/n, …, 1. */
export function bezierPoints(shape: ArrowShape, n: number): Point[] {
  const steps = Math.max(1, Math.floor(n) || 1);
  const { from: p0, control1: p1, control2: p2, to: p3 } = shape;
  const points: Point[] = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    const a = u * u * u;
    const b = 3 * u * u * t;
    const c = 3 * u * t * t;
    const d = t * t * t;
    points.push({
      x: a * p0.x + b * p1.x + c * p2.x + d * p3.x,
      y: a * p0.y + b * p1.y + c * p2.y + d * p3.y,
    });
  }
  return points;
}

function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  const t =
    lengthSquared === 0
      ? 0
      : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The shortest distance from the point to the line through the points; unbounded for fewer than two. */
export function distanceToPolyline(point: Point, points: readonly Point[]): number {
  let best = Infinity;
  for (let i = 1; i < points.length; i++) {
    best = Math.min(best, distanceToSegment(point, points[i - 1], points[i]));
  }
  return best;
}
