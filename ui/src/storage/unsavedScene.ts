// A canvas as loaded from its files, with what still waits to be saved of it put back: the
// user sees the canvas as they left it, not as the disk last took it.
import type { Card, Group } from "../model/card";
import type { Ink } from "../model/ink";
import type { Scene } from "../model/scene";
import type { UnsavedEntry } from "./unsavedWrites";

export interface SceneOverlay {
  /** Cards that wait, to be put in place of (or beside) the loaded ones. */
  cards: Card[];
  groups: Group[];
  now: string[];
  ink: Ink;
}

export function overlayScene(loaded: Scene, waiting: readonly UnsavedEntry[]): SceneOverlay {
  const cards: Card[] = [];
  const groups = new Map(loaded.groups);
  let { now, ink } = loaded;
  for (const { record } of waiting) {
    if (record?.kind === "card") cards.push(record.card);
    else if (record?.kind === "group") groups.set(record.group.id, record.group);
    else if (record?.kind === "focus") now = record.ids;
    else if (record?.kind === "ink") ink = record.ink;
  }
  return { cards, groups: [...groups.values()], now, ink };
}
