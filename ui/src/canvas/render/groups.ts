// Group outlines and captions. Each group's card rectangles and outline are cached and
// recomputed only when a card's rectangle, the group's cards or the outline style change.
// Work per frame stays bounded by what is in view: a group is looked at closely only when
// one of its cards is drawn, its outline could reach into view, its cards changed, or its
// turn to be checked again has come (a few groups a frame, so that a change made while a
// group lay out of view is caught up within a few frames).
import type { Card, Group } from "../../model/card";
import {
  cardMargin,
  groupOutlineShape,
  type GroupOutlineStyle,
  type OutlineShape,
} from "../../model/groupOutline";
import { boundsOf, inflateRect, type Rect } from "../../model/rect";
import type { Scene } from "../../model/scene";
import {
  screenRectToWorld,
  visibleWorldRect,
  worldRectToScreen,
  worldToScreen,
  type Camera,
} from "../camera";
import type { GroupHandle, RenderFrame } from "../renderFrame";
import { groupSummary, groupTotals } from "../view/groupText";
import {
  drawCaption,
  groupDrawingReachPx,
  hasRoomForCaption,
  layoutCaption,
  type CaptionLayout,
} from "./captions";
import {
  groupOutlinePath,
  paintGroupOutline,
  traceGroupOutline,
  type GroupOutlineState,
} from "./groupOutline";
import { touches } from "./shapes";

/** A group needs this many existing cards to be drawn. */
const minGroupCards = 2;
/** How far an outline's stroke reaches past its path, in px, with a pixel for smoothing. */
const strokeReachPx = 2;
/** Groups out of view checked again each frame, in turn. */
export const recheckedGroupsPerFrame = 64;

export interface CachedGroup {
  style: GroupOutlineStyle;
  /** The card id list the entry was made from. */
  cardIds: readonly string[];
  /** Copies of the existing cards' rects, in the group's order. */
  rects: Rect[];
  /** Bounds of the card rects; none with fewer than two cards. */
  cardBounds?: Rect;
  /** Bounds of the outline: the card rects grown by their margins. */
  reach?: Rect;
  /** Computed when the group is first drawn. */
  outline?: OutlineShape;
  /** The outline as a path in world units from its bounds' corner, made when first drawn. */
  path?: Path2D;
  /** The frame in which the entry was last compared with the group's cards. */
  checkedIn?: number;
  /** A zoom at which the cards were found too narrow on screen for the group's caption. */
  captionlessAtZoom?: number;
}

/** The last outline computed for each group, by group id, and which group each card is in. */
export class OutlineCache {
  readonly entries = new Map<string, CachedGroup>();
  private readonly groupOfCard = new Map<string, string>();
  private frame = 0;

  /**
   * The group's entry, brought up to date with its cards; none when fewer than two exist.
   * A new card id list with the same cards where they were (regrouping makes new lists)
   * keeps the outline. When nothing but the camera changed since the last frame, an entry
   * compared in that frame is taken as it is.
   */
  refresh(
    scene: Scene,
    group: Group,
    style: GroupOutlineStyle,
    cameraOnly = false,
  ): CachedGroup | undefined {
    let entry = this.entries.get(group.id);
    const current =
      entry !== undefined &&
      entry.style === style &&
      ((cameraOnly && entry.checkedIn === this.frame - 1 && entry.cardIds === group.cardIds) ||
        sameCardRects(scene, group, entry.rects));
    if (entry !== undefined && current) {
      entry.cardIds = group.cardIds;
    } else {
      entry = makeEntry(scene, group, style);
      this.entries.set(group.id, entry);
    }
    entry.checkedIn = this.frame;
    return entry.cardBounds === undefined ? undefined : entry;
  }

  /** The group's outline, reusing the cached one while its cards stay where they were. */
  outlineOf(scene: Scene, group: Group, style: GroupOutlineStyle): CachedGroup | undefined {
    const entry = this.refresh(scene, group, style);
    return entry === undefined ? undefined : withOutline(entry);
  }

  /**
   * The groups to look at closely this frame, in the scene's group order. `entering` are the
   * only drawn cards that can have come into view since the last frame, when nothing but the
   * camera changed: the groups of the others were looked at then.
   */
  *groupsToCheck(frame: RenderFrame, view: Rect, entering?: readonly Card[]): Generator<Group> {
    const { scene } = frame;
    this.frame += 1;
    const period = Math.max(1, Math.ceil(scene.groups.size / recheckedGroupsPerFrame));
    const turn = this.frame % period;
    const shown = this.groupsWithCardsDrawn(frame, entering);
    let index = 0;
    for (const group of scene.groups.values()) {
      const entry = this.entries.get(group.id);
      const check =
        entry === undefined ||
        entry.cardIds !== group.cardIds ||
        entry.style !== frame.groupOutlineStyle ||
        (entry.reach !== undefined && touches(entry.reach, view)) ||
        shown.has(group.id) ||
        index % period === turn;
      index += 1;
      if (check) yield group;
    }
  }

  /** The groups of the cards drawn this frame, resting or lifted, or of the cards given. */
  private groupsWithCardsDrawn(frame: RenderFrame, cards?: readonly Card[]): Set<string> {
    this.indexCards(frame.scene.groups);
    const shown = new Set<string>();
    const note = (cardId: string) => {
      const groupId = this.groupOfCard.get(cardId);
      if (groupId !== undefined) shown.add(groupId);
    };
    for (const card of cards ?? frame.visible) note(card.id);
    for (const cardId of frame.lift.keys()) note(cardId);
    return shown;
  }

  /** Rebuilds the card-to-group index when a group's cards changed, or a group came or went. */
  private indexCards(groups: ReadonlyMap<string, Group>): void {
    let changed = this.entries.size !== groups.size;
    for (const group of groups.values()) {
      if (changed) break;
      changed = this.entries.get(group.id)?.cardIds !== group.cardIds;
    }
    if (!changed) return;
    this.groupOfCard.clear();
    for (const group of groups.values()) {
      for (const id of group.cardIds) this.groupOfCard.set(id, group.id);
    }
  }

  /** Drops the entries of groups gone from the scene, checked only when there are more entries. */
  prune(groups: ReadonlyMap<string, Group>): void {
    if (this.entries.size <= groups.size) return;
    for (const id of this.entries.keys()) if (!groups.has(id)) this.entries.delete(id);
  }
}

/** The entry with its outline, computed the first time it is asked for; none when it has none. */
function withOutline(entry: CachedGroup): CachedGroup | undefined {
  entry.outline ??= groupOutlineShape(entry.rects, entry.style);
  return entry.outline === undefined ? undefined : entry;
}

function makeEntry(scene: Scene, group: Group, style: GroupOutlineStyle): CachedGroup {
  const rects = existingRects(scene, group);
  const entry: CachedGroup = { style, cardIds: group.cardIds, rects };
  if (rects.length < minGroupCards) return entry;
  entry.cardBounds = boundsOf(rects);
  entry.reach = boundsOf(rects.map((rect) => inflateRect(rect, cardMargin(rect))));
  return entry;
}

/** Copies of the rects of the group's cards that exist, in the group's order. */
function existingRects(scene: Scene, group: Group): Rect[] {
  const rects: Rect[] = [];
  for (const id of group.cardIds) {
    const card: Card | undefined = scene.cards.get(id);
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

export interface GroupDrawing {
  /**
   * Screen rects to draw into: only groups whose drawing reaches into one of them are drawn
   * (the caller clips to them); the captions' hit areas are those of every group in view.
   */
  within?: readonly Rect[];
  /**
   * With `within`, when the picture moved: the cards drawn into those rects, the only ones
   * that can have come into view since the last frame.
   */
  entering?: readonly Card[];
  /** The context's transform: device pixels per CSS pixel. */
  dpr?: number;
}

/** Outlines and captions of the groups in view, in the scene's group order. */
export function drawGroups(
  ctx: CanvasRenderingContext2D,
  frame: RenderFrame,
  cache: OutlineCache,
  { within, entering, dpr = 1 }: GroupDrawing = {},
): GroupsDrawn {
  const { scene, camera, viewport } = frame;
  // Groups just out of view are drawn too where their captions reach into it.
  const inView = inflateRect(visibleWorldRect(camera, viewport), groupDrawingReachPx / camera.zoom);
  const toScreen = (point: { x: number; y: number }) => worldToScreen(camera, viewport, point);
  const drawn: GroupsDrawn = { groupsDrawn: 0, handles: [] };
  // The rects to draw into in world units, grown by an outline's stroke and a pixel of slack
  // for rounding: a group outside all of them draws nothing there.
  const reached = within?.map((rect) =>
    inflateRect(screenRectToWorld(camera, viewport, rect), (strokeReachPx + 1) / camera.zoom),
  );
  for (const group of cache.groupsToCheck(frame, inView, within && entering)) {
    const entry = cache.refresh(scene, group, frame.groupOutlineStyle, frame.cameraOnly === true);
    if (entry?.reach === undefined || !touches(entry.reach, inView)) continue;
    const outlined = withOutline(entry);
    if (outlined?.outline === undefined || outlined.cardBounds === undefined) continue;
    const bounds = outlined.outline.bounds;
    const outlineReaches = reached === undefined || reached.some((rect) => touches(bounds, rect));
    // A group too narrow for its caption at this zoom has neither a caption nor a hit area: its
    // outline is all there is to draw (most groups seen from afar).
    if (!outlineReaches && outlined.captionlessAtZoom === camera.zoom) {
      drawn.groupsDrawn += 1;
      continue;
    }
    const caption = layoutGroupCaption(ctx, frame, group, outlined, camera);
    const draws =
      outlineReaches ||
      (caption !== undefined && (within ?? []).some((rect) => touches(caption.handle.rect, rect)));
    if (draws) drawOutline(ctx, frame, outlined, outlineState(frame, group.id), dpr, toScreen);
    drawn.groupsDrawn += 1;
    if (caption === undefined) continue;
    if (draws) {
      const hovered = group.id === frame.hoverGroupId && group.id !== frame.draggingGroupId;
      drawCaption(ctx, caption, hovered, group.id === frame.renamingGroupId);
    }
    drawn.handles.push(caption.handle);
  }
  cache.prune(scene.groups);
  return drawn;
}

/** Outline paths are kept where the page has them (not in tests without a page). */
const outlinePathsKept = typeof Path2D === "function";

/**
 * The group's outline, from the path kept in world units where there is one: its corners are
 * not traced again for every frame.
 */
function drawOutline(
  ctx: CanvasRenderingContext2D,
  frame: RenderFrame,
  entry: CachedGroup,
  state: GroupOutlineState,
  dpr: number,
  toScreen: (point: { x: number; y: number }) => { x: number; y: number },
): void {
  const outline = entry.outline;
  if (outline === undefined) return;
  const zoom = frame.camera.zoom;
  if (!outlinePathsKept) {
    traceGroupOutline(ctx, outline, zoom, toScreen);
    paintGroupOutline(ctx, state);
    return;
  }
  const origin = outline.bounds;
  entry.path ??= groupOutlinePath(outline, origin);
  const at = toScreen(origin);
  ctx.setTransform(dpr * zoom, 0, 0, dpr * zoom, dpr * at.x, dpr * at.y);
  paintGroupOutline(ctx, state, { path: entry.path, scale: zoom });
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
}

function layoutGroupCaption(
  ctx: CanvasRenderingContext2D,
  frame: RenderFrame,
  group: Group,
  entry: CachedGroup,
  camera: Camera,
): CaptionLayout | undefined {
  if (entry.cardBounds === undefined || entry.outline === undefined) return undefined;
  const cardsRect = worldRectToScreen(camera, frame.viewport, entry.cardBounds);
  // Most groups of a view from afar are too narrow for a caption: their totals are not summed.
  if (!hasRoomForCaption(cardsRect)) {
    entry.captionlessAtZoom = camera.zoom;
    return undefined;
  }
  const outlineTop = worldToScreen(camera, frame.viewport, entry.outline.bounds).y;
  const summary = groupSummary(groupTotals(frame.scene, group));
  return layoutCaption(ctx, group, summary, cardsRect, outlineTop);
}
