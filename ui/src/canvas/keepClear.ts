// What a cluster of new cards meant to stand as a group of its own (a plan) keeps clear of:
// every card, every group with its caption and every label already on the canvas, each with
// the room that keeps the two apart as the canvas draws and groups them.
import type { Card, Group } from "../model/card";
import { cardGapApart, cardMargin } from "../model/groupOutline";
import { labelBounds, type Ink } from "../model/ink";
import { boundsOf, inflateRect, type Rect } from "../model/rect";
import { groupDrawingReachPx } from "./render/captions";

/** What is on the canvas, as the scene holds it. */
export interface CanvasContents {
  readonly cards: ReadonlyMap<string, Card>;
  readonly groups: ReadonlyMap<string, Group>;
  readonly ink: Ink;
}

/** Rectangles to keep clear of, and the room kept from each (as `placeClear` takes them). */
export interface KeepClear {
  rects: Rect[];
  margin: (rect: Rect) => number;
}

/**
 * How far a group's caption reaches past its outline on the canvas at this zoom: captions are
 * drawn at a fixed size on screen. Nothing at a zoom that is not a positive number.
 */
export function captionReach(zoom: number): number {
  return Number.isFinite(zoom) && zoom > 0 ? groupDrawingReachPx / zoom : 0;
}

/**
 * All the canvas draws of a group of these cards at the zoom: the bounds of its outline (each
 * card grown by its margin) grown by its caption. Nothing without cards.
 */
export function groupDrawing(cards: readonly Rect[], zoom: number): Rect | undefined {
  const outline = boundsOf(cards.map((rect) => inflateRect(rect, cardMargin(rect))));
  return outline === undefined ? undefined : inflateRect(outline, captionReach(zoom));
}

/**
 * Everything a new group keeps clear of, for a group whose largest card is `own`, at the zoom
 * the canvas is seen at; the cards in `except` (the group's own) are left out, and so is every
 * group holding one of them. A card keeps the gap of cards apart, which no grouping bridges;
 * every card, group and label also keeps out of the new group's outline and caption.
 */
export function keepClearOf(
  contents: CanvasContents,
  own: Rect,
  zoom: number,
  except: ReadonlySet<string> = new Set(),
): KeepClear {
  const caption = captionReach(zoom);
  const outlineAndCaption = cardMargin(own) + caption;
  const room = new Map<Rect, number>();
  // Two cards may share one rectangle object: it keeps the larger room.
  const keep = (rect: Rect, margin: number) =>
    room.set(rect, Math.max(room.get(rect) ?? 0, margin));
  for (const card of contents.cards.values()) {
    if (except.has(card.id)) continue;
    keep(card.rect, Math.max(cardGapApart(own, card.rect), outlineAndCaption));
  }
  for (const group of contents.groups.values()) {
    if (group.cardIds.some((id) => except.has(id))) continue;
    const rects = group.cardIds.flatMap((id) => {
      const card = contents.cards.get(id);
      return card === undefined ? [] : [card.rect];
    });
    const drawing = groupDrawing(rects, zoom);
    if (drawing !== undefined) keep(drawing, outlineAndCaption);
  }
  for (const label of contents.ink.labels) keep(labelBounds(label), outlineAndCaption);
  return { rects: [...room.keys()], margin: (rect) => room.get(rect) ?? outlineAndCaption };
}
