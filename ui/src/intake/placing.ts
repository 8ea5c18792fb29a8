// Where new cards go: packed around a point, kept clear of the cards already there, or put
// beside a host card; and how a cluster of cards that landed together is packed again when
// one of them changes size.
import {
  findFreeSpot,
  fitsClear,
  packInOrder,
  packSorted,
  placeBeside,
  placeClear,
} from "../canvas/placement";
import { keepClearOf, type CanvasContents, type KeepClear } from "../canvas/keepClear";
import type { Card } from "../model/card";
import { cardGapApart, cardGapTogether, largestRect, packingGap } from "../model/groupOutline";
import { boundsOf, rectCenter, sameRect, type Point, type Rect } from "../model/rect";

export type Spacing = "together" | "apart";

/** How a new card is put down: near a point with a gap, or next to another card. */
export type Placement = { kind: "near"; spacing: Spacing } | { kind: "beside"; hostId: string };

/** The gap a rectangle keeps from each other card for a spacing; none without a rectangle. */
export function gapFor(rect: Rect | undefined, spacing: Spacing): (other: Rect) => number {
  if (rect === undefined) return () => 0;
  return spacing === "apart"
    ? (other) => cardGapApart(other, rect)
    : (other) => cardGapTogether(other, rect);
}

/** The cards with their rectangles packed around the centre, in order or tallest first. */
export function packed(cards: readonly Card[], centre: Point, inOrder = false): Card[] {
  const rects = cards.map((card) => card.rect);
  const sizes = rects.map((rect) => ({ w: rect.w, h: rect.h }));
  const pack = inOrder ? packInOrder : packSorted;
  const placed = pack(sizes, centre, packingGap(rects));
  return cards.map((card, i) => ({ ...card, rect: placed[i] }));
}

/** The first free spot for the rectangle from the centre out, by the placement's rule. */
export function spotFor(
  rect: Rect,
  centre: Point,
  placement: Placement,
  cards: readonly Card[],
  exceptId?: string,
): Rect {
  const others = cards.filter((card) => card.id !== exceptId);
  const rects = others.map((card) => card.rect);
  const size = { w: rect.w, h: rect.h };
  if (placement.kind === "beside") {
    const host =
      placement.hostId === exceptId ? undefined : others.find((c) => c.id === placement.hostId);
    if (host !== undefined) {
      return placeBeside(host.rect, size, rects, cardGapTogether(host.rect, rect));
    }
    return findFreeSpot(size, centre, rects, gapFor(rect, "together"));
  }
  return findFreeSpot(size, centre, rects, gapFor(rect, placement.spacing));
}

/** Where a card settles for its placement: a "near" card already clear of the rest stays. */
export function settledRect(card: Card, placement: Placement, cards: readonly Card[]): Rect {
  if (placement.kind === "near") {
    const others = cards.filter((other) => other.id !== card.id).map((other) => other.rect);
    if (fitsClear(card.rect, others, gapFor(card.rect, placement.spacing))) return card.rect;
  }
  return spotFor(card.rect, rectCenter(card.rect), placement, cards, card.id);
}

/** Cards that landed together and are packed again as their sizes arrive. */
export interface Cluster {
  canvasId: string;
  /** In landing order. */
  ids: string[];
  /** The rectangle each card last had in the cluster. */
  rects: Map<string, Rect>;
  spacing: Spacing;
  inOrder: boolean;
  /** Cards of the cluster whose estimate is still pending. */
  waiting: Set<string>;
}

/** The bounds of the remembered rectangles of the cluster's cards still on the canvas. */
export function clusterBounds(
  cluster: Cluster,
  onCanvas: (id: string) => boolean,
): Rect | undefined {
  const rects: Rect[] = [];
  for (const id of cluster.ids) {
    const rect = cluster.rects.get(id);
    if (rect !== undefined && onCanvas(id)) rects.push(rect);
  }
  return boundsOf(rects);
}

/**
 * What a cluster packed again keeps clear of: one that stands apart (a plan, a group of its
 * own) keeps clear of every other card, group and label on the canvas; one that lands
 * together keeps only the together gap from the other cards.
 */
function clearOf(
  cluster: Cluster,
  members: ReadonlySet<string>,
  largest: Rect,
  canvas: CanvasContents,
  zoom: number,
): KeepClear {
  if (cluster.spacing === "apart") return keepClearOf(canvas, largest, zoom, members);
  const rects: Rect[] = [];
  for (const card of canvas.cards.values()) if (!members.has(card.id)) rects.push(card.rect);
  return { rects, margin: gapFor(largest, cluster.spacing) };
}

/**
 * The cluster packed again around its old centre with the changed card at its new size, moved
 * clear of what is around it (seen at the zoom) when it would cover it. Answers the changed
 * card and every card whose position changed, with the rectangle each takes; the cluster
 * remembers them.
 */
export function repacked(
  cluster: Cluster,
  changed: Card,
  canvas: CanvasContents,
  zoom: number,
): Map<string, Rect> {
  const cards = canvas.cards;
  const members = cluster.ids.filter((id) => cards.has(id));
  const before = clusterBounds(cluster, (id) => cards.has(id));
  cluster.rects.set(changed.id, changed.rect);
  const rects = members.map((id) => cluster.rects.get(id) ?? (cards.get(id) as Card).rect);
  const centre = rectCenter(before ?? changed.rect);
  const sizes = rects.map((rect) => ({ w: rect.w, h: rect.h }));
  const pack = cluster.inOrder ? packInOrder : packSorted;
  let placed = pack(sizes, centre, packingGap(rects));
  const bounds = boundsOf(placed);
  const largest = largestRect(placed);
  if (bounds !== undefined && largest !== undefined) {
    const keep = clearOf(cluster, new Set(members), largest, canvas, zoom);
    if (!fitsClear(bounds, keep.rects, keep.margin)) {
      const clear = placeClear(
        { w: bounds.w, h: bounds.h },
        rectCenter(bounds),
        keep.rects,
        keep.margin,
      );
      const dx = clear.x - bounds.x;
      const dy = clear.y - bounds.y;
      placed = placed.map((rect) => ({ ...rect, x: rect.x + dx, y: rect.y + dy }));
    }
  }
  const moved = new Map<string, Rect>();
  members.forEach((id, i) => {
    const rect = placed[i];
    const current = cards.get(id) as Card;
    cluster.rects.set(id, rect);
    const now = id === changed.id ? changed.rect : current.rect;
    if (id === changed.id || !sameRect(now, rect)) moved.set(id, rect);
  });
  return moved;
}
