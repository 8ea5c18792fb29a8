// Numbers and texts of a group's caption: its cards, total and done hours, and summary.
import type { Card, Group } from "../../model/card";
import type { Scene } from "../../model/scene";
import { cardDoneHours } from "../../model/progress";
import { formatHours } from "../../model/labels";

export interface GroupTotals {
  hours: number;
  doneHours: number;
  cardCount: number;
}

export interface GroupSummary {
  lead: string;
  /** Absent at 0. */
  percent?: number;
}

/** The group's cards in the group's order; ids no longer in the scene are skipped. */
export function groupCards(scene: Scene, group: Group): Card[] {
  const cards: Card[] = [];
  for (const id of group.cardIds) {
    const card = scene.cards.get(id);
    if (card !== undefined) cards.push(card);
  }
  return cards;
}

export function groupTotals(scene: Scene, group: Group): GroupTotals {
  const totals: GroupTotals = { hours: 0, doneHours: 0, cardCount: 0 };
  for (const card of groupCards(scene, group)) {
    totals.hours += card.hours;
    totals.doneHours += cardDoneHours(card);
    totals.cardCount += 1;
  }
  return totals;
}

export function cardCountText(n: number): string {
  return `${n} ${n === 1 ? "card" : "cards"}`;
}

/** Whole percent done; a partly done total never reads as 0% or 100%. */
export function percentDone(done: number, total: number): number {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return Math.min(99, Math.max(1, Math.round((100 * done) / total)));
}

export function percentCompleteText(n: number): string {
  return `${n}% complete`;
}

export function groupSummary(totals: GroupTotals): GroupSummary {
  const lead = `${cardCountText(totals.cardCount)} · ${formatHours(totals.hours)}`;
  const percent = percentDone(totals.doneHours, totals.hours);
  return percent === 0 ? { lead } : { lead, percent };
}
