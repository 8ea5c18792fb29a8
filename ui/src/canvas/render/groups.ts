// Group outlines and captions. Outlines are cached per group and recomputed only when a
// card's rectangle or the outline style changes; groups out of view are skipped.
import type { Group } from "../../model/card";
import {
  groupOutlineShape,
  type GroupOutlineStyle,
  type OutlineShape,
} from "../../model/groupOutline";
import type { Rect } from "../../model/rect";
import { boundsOf, rectsOverlap } from "../../model/rect";
import type { Scene } from "../../model/scene";
import { visibleWorldRect, worldRectToScreen, worldToScreen, type Camera } from "../camera";
import { groupSummary, groupTotals } from "../view/groupText";
import { drawCaption, layoutCaption } from "./captions";
import type { GroupHandle, RenderFrame } from "../renderFrame";
import { paintGroupOutline, traceGroupOutline, type GroupOutlineState } from "./groupOutline";

/** A group needs this many existing cards to be drawn. */
const minGroupCards = 2;

export interface CachedOutline {
  style: GroupOutlineStyle;
  rects: Rect[];
  /** Bounds of the card rectangles (not grown). */
  cardBounds: Rect;
  outline: OutlineShape;
}

/** The last outline computed for each group, by group id. */
export class OutlineCache {
  readonly entries = new Map<string, CachedOutline>();

  /**
   * The group's outline for the style, and the bounds of its existing cards; none when fewer
   * than two of its cards exist. Reuses the cached outline while every card rect is the same.
   */
  outlineOf(scene: Scene, group: Group, style: GroupOutlineStyle): CachedOutline | undefined {
    const cached = this.entries.get(group.id);
    if (
      cached !== undefined &&
      cached.style === style &&
      sameCardRects(scene, group, cached.rects)
    ) {
      return cached;
    }
    const rects = existingRects(scene, group);
    if (rects.length < minGroupCards) return undefined;
    const outline = groupOutlineShape(rects, style);
    if (outline === undefined) return undefined;
    const entry = { style, rects, cardBounds: boundsOf(rects) as Rect, outline };
    this.entries.set(group.id, entry);
    return entry;
  }

  /** Drops the entries of groups gone from the scene, checked only when there are more entries. */
  prune(groups: ReadonlyMap<string, Group>): void {
    if (this.entries.size <= groups.size) return;
    for (const id of this.entries.keys()) if (!groups.has(id)) this.entries.delete(id);
  }
}

/** Copies of the rects of the group's cards that exist, in the group's order. */
function existingRects(scene: Scene, group: Group): Rect[] {
  const rects: Rect[] = [];
  for (const id of group.cardIds) {
    const card = scene.cards.get(id);
    if (card !== undefined) rects.push({ ...card.rect });
  }
  return rects;
}

/** The group's existing cards have exactly these rects, one by one; allocates nothing. */
function sameCardRects(scene: Scene, group: Group, rects: readonly Rect[]): boolean {
  let index = 0;
  for (const id of group.cardIds) {
    const card = scene.cards.get(id);
    if (card === undefined) continue;
    const rect = rects[index++];
    if (rect === undefined) return false;
    const r = card.rect;
    if (r.x !== rect.x || r.y !== rect.y || r.w !== rect.w || r.h !== rect.h) return false;
  }
  return index === rects.length;
}

function outlineState(frame: RenderFrame, id: string): GroupOutlineState {
  if (id === frame.draggingGroupId) return "active";
  if (id === frame.hoverGroupId) return "hover";
  return "rest";
}

export interface GroupsDrawn {
  groupsDrawn: number;
  handles: GroupHandle[];
}

/** Outlines and captions of the groups in view, in the scene's group order. */
export function drawGroups(
  ctx: CanvasRenderingContext2D,
  frame: RenderFrame,
  cache: OutlineCache,
): GroupsDrawn {
  const { scene, camera, viewport } = frame;
  const inView = visibleWorldRect(camera, viewport);
  const toScreen = (point: { x: number; y: number }) => worldToScreen(camera, viewport, point);
  const drawn: GroupsDrawn = { groupsDrawn: 0, handles: [] };
  for (const group of scene.groups.values()) {
    const entry = cache.outlineOf(scene, group, frame.groupOutlineStyle);
    if (entry === undefined || !rectsOverlap(entry.outline.bounds, inView)) continue;
    traceGroupOutline(ctx, entry.outline, camera.zoom, toScreen);
    paintGroupOutline(ctx, outlineState(frame, group.id));
    drawn.groupsDrawn += 1;
    const handle = drawGroupCaption(ctx, frame, group, entry, camera);
    if (handle !== undefined) drawn.handles.push(handle);
  }
  cache.prune(scene.groups);
  return drawn;
}

function drawGroupCaption(
  ctx: CanvasRenderingContext2D,
  frame: RenderFrame,
  group: Group,
  entry: CachedOutline,
  camera: Camera,
): GroupHandle | undefined {
  const cardsRect = worldRectToScreen(camera, frame.viewport, entry.cardBounds);
  const outlineTop = worldToScreen(camera, frame.viewport, entry.outline.bounds).y;
  const summary = groupSummary(groupTotals(frame.scene, group));
  const layout = layoutCaption(ctx, group, summary, cardsRect, outlineTop);
  if (layout === undefined) return undefined;
  const hovered = group.id === frame.hoverGroupId && group.id !== frame.draggingGroupId;
  drawCaption(ctx, layout, hovered, group.id === frame.renamingGroupId);
  return layout.handle;
}
