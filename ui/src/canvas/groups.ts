// Proximity groups: cards that lie close together form a group. Groups are recomputed from
// the cards after every change; matching against remembered groups keeps ids and titles
// where the user sees the same group, and brings them back when a split group meets again.
import type { Card, Group } from "../model/card";
import { cardMargin } from "../model/groupOutline";
import { rectGap } from "../model/rect";
import type { Rect } from "../model/rect";

/** The groups currently formed, and titled groups whose cards lie apart. */
export interface GroupMemory {
  live: Group[];
  dormant: Group[];
}

export interface GroupingOptions {
  newId: () => string;
  /** During a move: the ids of the cards being moved. */
  moved?: ReadonlySet<string>;
}

export interface GroupDiff {
  changed: Group[];
  removed: string[];
}

export interface MemoryDiff extends GroupDiff {
  liveChanged: boolean;
}

/** Cells of two world units: about one card across, so each card looks at a few cells. */
const groupCellSize = 2;

/**
 * A card spanning more cells than this is kept aside and offered to every query, so that
 * one enormous card cannot fill memory with cells.
 */
const maxCellsPerCard = 4096;

/** A uniform grid over card rectangles, so that near cards are found without comparing all pairs. */
export class SpatialGrid {
  /** Cards in insertion order; cells hold their positions in this list. */
  private readonly items: Card[] = [];
  /** Columns, then rows, of the positions of the cards touching each cell. */
  private readonly columns = new Map<number, Map<number, number[]>>();
  private readonly oversized: number[] = [];

  constructor(
    readonly cellSize: number,
    cards: Iterable<Card> = [],
  ) {
    for (const card of cards) this.insert(card);
  }

  /** The cells as a map from "<column>,<row>" to the cards touching each, for inspection. */
  get cells(): Map<string, Card[]> {
    const cells = new Map<string, Card[]>();
    for (const [col, rows] of this.columns) {
      for (const [row, positions] of rows) {
        cells.set(
          `${col},${row}`,
          positions.map((i) => this.items[i]),
        );
      }
    }
    return cells;
  }

  cellRange(rect: Rect, pad: number): { col0: number; col1: number; row0: number; row1: number } {
    return {
      col0: Math.floor((rect.x - pad) / this.cellSize),
      col1: Math.floor((rect.x + rect.w + pad) / this.cellSize),
      row0: Math.floor((rect.y - pad) / this.cellSize),
      row1: Math.floor((rect.y + rect.h + pad) / this.cellSize),
    };
  }

  insert(card: Card): void {
    const position = this.items.length;
    this.items.push(card);
    const { col0, col1, row0, row1 } = this.cellRange(card.rect, 0);
    if ((col1 - col0 + 1) * (row1 - row0 + 1) > maxCellsPerCard) {
      this.oversized.push(position);
      return;
    }
    for (let col = col0; col <= col1; col++) {
      let rows = this.columns.get(col);
      if (rows === undefined) {
        rows = new Map();
        this.columns.set(col, rows);
      }
      for (let row = row0; row <= row1; row++) {
        const list = rows.get(row);
        if (list) list.push(position);
        else rows.set(row, [position]);
      }
    }
  }

  /**
   * Calls back with the insertion position of every card listed in the cells around the
   * rect, a card once per cell it shares with them; no list is built.
   */
  forEachNear(rect: Rect, pad: number, visit: (position: number) => void): void {
    const { col0, col1, row0, row1 } = this.cellRange(rect, pad);
    if ((col1 - col0 + 1) * (row1 - row0 + 1) > maxCellsPerCard) {
      // A query wider than the grid is worth walking: look at every listed card instead.
      for (const rows of this.columns.values()) {
        for (const positions of rows.values()) positions.forEach(visit);
      }
    } else {
      for (let col = col0; col <= col1; col++) {
        const rows = this.columns.get(col);
        if (rows === undefined) continue;
        for (let row = row0; row <= row1; row++) rows.get(row)?.forEach(visit);
      }
    }
    this.oversized.forEach(visit);
  }

  /** The distinct cards in the cells around the rect, in the order first met. */
  near(rect: Rect, pad: number): Card[] {
    const seen = new Set<number>();
    this.forEachNear(rect, pad, (position) => seen.add(position));
    return [...seen].map((position) => this.items[position]);
  }
}

/** Union-find over card positions: path halving, the second root hung under the first. */
class DisjointSets {
  private readonly parent: number[];

  constructor(size: number) {
    this.parent = Array.from({ length: size }, (_, i) => i);
  }

  find(i: number): number {
    let node = i;
    while (this.parent[node] !== node) {
      this.parent[node] = this.parent[this.parent[node]];
      node = this.parent[node];
    }
    return node;
  }

  union(a: number, b: number): void {
    const rootA = this.find(a);
    const rootB = this.find(b);
    if (rootA !== rootB) this.parent[rootB] = rootA;
  }
}

/** Sets of at least two near cards, in drawing order, largest set first. */
function nearComponents(cards: readonly Card[], cellSize: number): Card[][] {
  const sets = new DisjointSets(cards.length);
  // Grid positions are drawing positions, since the cards go in in drawing order.
  const grid = new SpatialGrid(cellSize, cards);
  const margins = cards.map((card) => cardMargin(card.rect));
  const largestMargin = margins.reduce((a, b) => Math.max(a, b), 0);
  for (let i = 0; i < cards.length; i++) {
    const a = cards[i].rect;
    grid.forEachNear(a, margins[i] + largestMargin, (j) => {
      // Each pair is tested from its earlier card; a pair met in several cells is joined once.
      if (j > i && rectGap(a, cards[j].rect) <= margins[i] + margins[j]) sets.union(i, j);
    });
  }
  const byRoot = new Map<number, Card[]>();
  cards.forEach((card, i) => {
    const root = sets.find(i);
    const list = byRoot.get(root);
    if (list) list.push(card);
    else byRoot.set(root, [card]);
  });
  // Maps keep insertion order, so the sets are already ordered by their first card; the
  // stable sort keeps that order among sets of equal size.
  return [...byRoot.values()].filter((set) => set.length >= 2).sort((a, b) => b.length - a.length);
}

interface Candidate {
  group: Group;
  live: boolean;
  present: string[];
}

interface Pair {
  component: number;
  candidate: Candidate;
  titledWhole: boolean;
  receiving: boolean;
  share: number;
}

/** Where each card of the canvas lies: the number of its component, or -1 for a lone card. */
function placesOf(cards: readonly Card[], components: readonly Card[][]): Map<string, number> {
  const places = new Map<string, number>();
  for (const card of cards) places.set(card.id, -1);
  components.forEach((component, n) => component.forEach((card) => places.set(card.id, n)));
  return places;
}

function candidatesOf(memory: GroupMemory, places: ReadonlyMap<string, number>): Candidate[] {
  const of = (group: Group, live: boolean): Candidate => ({
    group,
    live,
    present: [...new Set(group.cardIds.filter((id) => places.has(id)))],
  });
  return [...memory.live.map((g) => of(g, true)), ...memory.dormant.map((g) => of(g, false))];
}

function comparePairs(a: Pair, b: Pair): number {
  if (a.titledWhole !== b.titledWhole) return a.titledWhole ? -1 : 1;
  if (a.receiving !== b.receiving) return a.receiving ? -1 : 1;
  if (a.share !== b.share) return b.share - a.share;
  if (a.component !== b.component) return a.component - b.component;
  const idA = a.candidate.group.id;
  const idB = b.candidate.group.id;
  return idA < idB ? -1 : idA > idB ? 1 : 0;
}

function pairsOf(
  components: readonly Card[][],
  places: ReadonlyMap<string, number>,
  candidates: readonly Candidate[],
  moved: ReadonlySet<string> | undefined,
): Pair[] {
  const pairs: Pair[] = [];
  for (const candidate of candidates) {
    const shared = new Map<number, { count: number; receiving: boolean }>();
    for (const id of candidate.present) {
      const n = places.get(id) ?? -1;
      if (n < 0) continue;
      const entry = shared.get(n) ?? { count: 0, receiving: false };
      entry.count++;
      if (moved === undefined || !moved.has(id)) entry.receiving = true;
      shared.set(n, entry);
    }
    const presentCount = candidate.present.length;
    for (const [component, { count, receiving }] of shared) {
      pairs.push({
        component,
        candidate,
        titledWhole: candidate.live && candidate.group.title !== "" && count === presentCount,
        receiving,
        share: count / (components[component].length + presentCount - count),
      });
    }
  }
  return pairs.sort(comparePairs);
}

function liveGroupOf(
  component: readonly Card[],
  taken: Group | undefined,
  newId: () => string,
): Group {
  const ids = component.map((card) => card.id);
  if (taken === undefined) return { id: newId(), title: "", cardIds: ids };
  const inComponent = new Set(ids);
  const own = [...new Set(taken.cardIds.filter((id) => inComponent.has(id)))];
  const ownSet = new Set(own);
  return {
    id: taken.id,
    title: taken.title,
    cardIds: [...own, ...ids.filter((id) => !ownSet.has(id))],
  };
}

/** The groups of the cards (in drawing order), named by matching the remembered groups. */
export function formGroups(
  cards: readonly Card[],
  memory: GroupMemory,
  options: GroupingOptions,
): GroupMemory {
  const components = nearComponents(cards, groupCellSize);
  const places = placesOf(cards, components);
  const candidates = candidatesOf(memory, places);
  const takenBy = new Map<number, Group>();
  const takenGroups = new Set<Candidate>();
  for (const pair of pairsOf(components, places, candidates, options.moved)) {
    if (takenBy.has(pair.component) || takenGroups.has(pair.candidate)) continue;
    takenBy.set(pair.component, pair.candidate.group);
    takenGroups.add(pair.candidate);
  }
  const live = components.map((component, n) =>
    liveGroupOf(component, takenBy.get(n), options.newId),
  );
  const usedIds = new Set(live.map((group) => group.id));
  const dormant: Group[] = [];
  for (const candidate of candidates) {
    const { group } = candidate;
    if (takenGroups.has(candidate) || group.title === "" || candidate.present.length === 0)
      continue;
    // A group remembered twice under one id is kept once.
    if (usedIds.has(group.id)) continue;
    usedIds.add(group.id);
    dormant.push(group);
  }
  return { live, dormant };
}

function sameGroup(a: Group, b: Group): boolean {
  return (
    a.title === b.title &&
    a.cardIds.length === b.cardIds.length &&
    a.cardIds.every((id, i) => id === b.cardIds[i])
  );
}

/** New groups that differ from the old group of their id, and old ids no longer present. */
export function diffGroups(oldGroups: readonly Group[], newGroups: readonly Group[]): GroupDiff {
  const oldById = new Map(oldGroups.map((group) => [group.id, group]));
  const newIds = new Set(newGroups.map((group) => group.id));
  const changed = newGroups.filter((group) => {
    const old = oldById.get(group.id);
    return old === undefined || !sameGroup(old, group);
  });
  const removed = [...oldById.keys()].filter((id) => !newIds.has(id));
  return { changed, removed };
}

/**
 * The change between two memories, live and dormant together. Only a change of the live
 * groups counts as a change the user sees.
 */
export function diffMemory(oldMemory: GroupMemory, newMemory: GroupMemory): MemoryDiff {
  const all = diffGroups(
    [...oldMemory.live, ...oldMemory.dormant],
    [...newMemory.live, ...newMemory.dormant],
  );
  const live = diffGroups(oldMemory.live, newMemory.live);
  const oldLiveIds = new Set(oldMemory.live.map((group) => group.id));
  const liveChanged =
    live.changed.length > 0 ||
    live.removed.length > 0 ||
    oldMemory.live.length !== newMemory.live.length ||
    newMemory.live.some((group) => !oldLiveIds.has(group.id));
  return { ...all, liveChanged };
}

/** A copy whose groups share nothing with the original, safe to keep in an undo step. */
export function copyMemory(memory: GroupMemory): GroupMemory {
  const copy = (group: Group): Group => ({ ...group, cardIds: [...group.cardIds] });
  return { live: memory.live.map(copy), dormant: memory.dormant.map(copy) };
}
