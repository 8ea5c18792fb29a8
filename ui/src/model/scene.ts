// Helpers that keep the open canvas's scene consistent as cards come and go.
// Unlike the card operations they change the scene in place: only the canvas controller
// calls them, on the one scene it owns.
import type { Card, Group } from "./card";
import { emptyInk } from "./ink";
import type { Ink } from "./ink";

export interface Scene {
  cards: Map<string, Card>;
  groups: Map<string, Group>;
  /** Drawing order: every card id exactly once, later ids drawn above earlier ones. */
  order: string[];
  /** The ids of the cards in Focus, in Focus order. */
  now: string[];
  ink: Ink;
}

export function createScene(
  cards: readonly Card[],
  groups: readonly Group[],
  now: readonly string[] = [],
  ink: Ink = emptyInk(),
): Scene {
  const scene: Scene = { cards: new Map(), groups: new Map(), order: [], now: [...now], ink };
  for (const card of cards) putCard(scene, card);
  for (const group of groups) scene.groups.set(group.id, group);
  return scene;
}

/** Stores the card; a new id is drawn on top, a replaced card keeps its place. */
export function putCard(scene: Scene, card: Card): void {
  if (!scene.cards.has(card.id)) scene.order.push(card.id);
  scene.cards.set(card.id, card);
}

export function deleteFromScene(scene: Scene, cardId: string): void {
  if (!scene.cards.delete(cardId)) return;
  scene.order = scene.order.filter((id) => id !== cardId);
  scene.now = scene.now.filter((id) => id !== cardId);
  for (const group of scene.groups.values()) {
    if (group.cardIds.includes(cardId)) group.cardIds = group.cardIds.filter((id) => id !== cardId);
  }
}

export function bringToFrontInScene(scene: Scene, cardId: string): void {
  const index = scene.order.indexOf(cardId);
  if (index < 0 || index === scene.order.length - 1) return;
  scene.order.splice(index, 1);
  scene.order.push(cardId);
}

export function orderedSceneCards(scene: Scene): Card[] {
  const cards: Card[] = [];
  for (const id of scene.order) {
    const card = scene.cards.get(id);
    if (card) cards.push(card);
  }
  return cards;
}
