// The pure steps of a drawn frame: which cards are held up, which are lifted, which level
// each visible card is drawn at, and where the done marks stand.
import type { Card, Group } from "../model/card";
import { chooseDetailLevel, isCloseUpLevel } from "./camera";
import type { DetailLevel } from "./camera";
import { doneMarkDurationMs, doneMarkState } from "./motion";
import type { DoneMarkState, LiftMotions } from "./motion";

/** The group move in progress, as the frame needs it. */
export interface MovingCards {
  ids: ReadonlySet<string>;
}

/**
 * The cards held up this frame: the selection, plus, while a group is dragged, the cards of
 * the move in progress or else the dragged group's cards.
 */
export function heldCardIds(
  selectedIds: ReadonlySet<string>,
  draggedGroup: Group | undefined,
  moving: MovingCards | null,
): Set<string> {
  const held = new Set(selectedIds);
  if (draggedGroup === undefined && moving === null) return held;
  const dragged = moving !== null ? moving.ids : (draggedGroup?.cardIds ?? []);
  for (const id of dragged) held.add(id);
  return held;
}

/**
 * The group drawn as dragged. Regrouping during a drag may give the group a new id; the
 * highlight then follows the live group that holds the first moved card.
 */
export function activeGroupId(
  draggingGroupId: string | null,
  groups: ReadonlyMap<string, Group>,
  moving: MovingCards | null,
): string | null {
  if (draggingGroupId === null || moving === null || groups.has(draggingGroupId)) {
    return draggingGroupId;
  }
  const first = moving.ids.values().next();
  if (first.done === true) return draggingGroupId;
  for (const group of groups.values()) {
    if (group.cardIds.includes(first.value)) return group.id;
  }
  return draggingGroupId;
}

export interface LiftSplit {
  flat: Card[];
  lifted: Card[];
  amounts: Map<string, number>;
}

/**
 * Cards with a lift motion go to the lifted list with their amount; drawing order is kept. With
 * nothing lifted, as in most frames, the flat list is the one given.
 */
export function splitLifted(cards: Card[], lifts: LiftMotions, nowMs: number): LiftSplit {
  if (lifts.size === 0) return { flat: cards, lifted: [], amounts: new Map() };
  const split: LiftSplit = { flat: [], lifted: [], amounts: new Map() };
  for (const card of cards) {
    if (!lifts.has(card.id)) {
      split.flat.push(card);
      continue;
    }
    split.lifted.push(card);
    split.amounts.set(card.id, lifts.amount(card.id, nowMs));
  }
  return split;
}

/** More than one card held, or, when none is held, more than one lifted: their shadows are shared. */
export function isLiftShared(heldCount: number, liftedCount: number): boolean {
  return heldCount > 1 || (heldCount === 0 && liftedCount > 1);
}

/**
 * Chooses each card's level and remembers it. Levels of cards out of view are kept so that
 * the hysteresis holds when they come back. Returns how many of the cards are close up.
 */
export function chooseLevels(
  cards: readonly Card[],
  zoom: number,
  levels: Map<string, DetailLevel>,
  fixed: DetailLevel | undefined,
): number {
  let closeUp = 0;
  for (const card of cards) {
    const previous = levels.get(card.id);
    const level = fixed ?? chooseDetailLevel(card.rect, zoom, previous);
    if (level !== previous) levels.set(card.id, level);
    if (isCloseUpLevel(level)) closeUp += 1;
  }
  return closeUp;
}

/**
 * The done-mark states at this time; entries whose animation has ended are removed from
 * the start times, so the card shows its resting mark.
 */
export function advanceDoneMarks(
  startedMs: Map<string, number>,
  nowMs: number,
): Map<string, DoneMarkState> {
  const states = new Map<string, DoneMarkState>();
  for (const [id, start] of [...startedMs]) {
    const elapsed = nowMs - start;
    if (elapsed >= doneMarkDurationMs) startedMs.delete(id);
    else states.set(id, doneMarkState(elapsed));
  }
  return states;
}

/** The cards whose arrow stubs are drawn raised: the selection, the hovered card and the ink tool's. */
export function raisedIds(
  selectedIds: ReadonlySet<string>,
  hoverId: string | null,
  inkRaised: ReadonlySet<string> | undefined,
): Set<string> {
  const raised = new Set(selectedIds);
  if (hoverId !== null) raised.add(hoverId);
  for (const id of inkRaised ?? []) raised.add(id);
  return raised;
}
