// A spatial index of the scene's card rectangles, so that each frame finds the cards in view
// without looking at every card. It follows the scene change by change (a card stored, taken
// out or brought to the front) and is rebuilt whenever the controller holds another scene.
import type { Card } from "../model/card";
import { rectsOverlap } from "../model/rect";
import type { Rect } from "../model/rect";
import type { Scene } from "../model/scene";

/**
 * World units per cell: a few cards across, so a close-up view touches a handful of cells and
 * a view of a whole large canvas still touches only a few thousand.
 */
export const visibleCellSize = 8;

/**
 * A card spanning more cells than this is kept aside and looked at by every query, so that
 * one enormous card cannot fill memory with cells.
 */
const maxCellsPerCard = 1024;

interface Entry {
  card: Card;
  /** Place in drawing order: a higher rank is drawn above a lower one. */
  rank: number;
  /** The cells the card was filed under; none when it is kept aside. */
  cells: CellRange | null;
  /** The number of the last query that met this entry, so a card spanning cells is taken once. */
  seen: number;
}

interface CellRange {
  col0: number;
  col1: number;
  row0: number;
  row1: number;
}

export class VisibleIndex {
  private readonly entries = new Map<string, Entry>();
  /** Columns, then rows, of the entries of the cards touching each cell. */
  private readonly columns = new Map<number, Map<number, Set<Entry>>>();
  private readonly aside = new Set<Entry>();
  private occupiedCells = 0;
  private nextRank = 0;
  private queries = 0;
  /** The entries around the last query's cells, until a card is filed again or reordered. */
  private kept: { range: CellRange; entries: Entry[] } | null = null;
  /** The scene the index describes; another scene makes the next query rebuild it. */
  private scene: Scene | null = null;

  constructor(readonly cellSize: number = visibleCellSize) {}

  get size(): number {
    return this.entries.size;
  }

  /** Stores or replaces a card: a new id goes on top of the drawing order, a known one keeps its place. */
  put(card: Card): void {
    const cells = this.cellsOf(card.rect);
    const entry = this.entries.get(card.id);
    if (entry === undefined) {
      const added: Entry = { card, rank: this.nextRank++, cells: null, seen: 0 };
      this.entries.set(card.id, added);
      this.file(added, cells);
      this.kept = null;
      return;
    }
    entry.card = card;
    // A card that stays within its cells (most nudges and tween steps) is not filed again.
    if (sameCells(cells, entry.cells)) return;
    this.unfile(entry);
    this.file(entry, cells);
    this.kept = null;
  }

  remove(id: string): void {
    const entry = this.entries.get(id);
    if (entry === undefined) return;
    this.unfile(entry);
    this.entries.delete(id);
    this.kept = null;
  }

  /** The card is now drawn above all others. */
  raise(id: string): void {
    const entry = this.entries.get(id);
    if (entry === undefined) return;
    entry.rank = this.nextRank++;
    this.kept = null;
  }

  /**
   * The scene's cards overlapping the rect, in the scene's drawing order. The cards filed
   * around the rect's cells are kept in order, so that the next query within them (the view
   * moved a little) only filters them.
   */
  cardsIn(scene: Scene, rect: Rect): Card[] {
    if (scene !== this.scene) this.rebuild(scene);
    const range = this.cellRange(rect);
    let entries: Entry[];
    if (range === null) {
      entries = this.filedIn(null);
    } else {
      if (this.kept === null || !holdsRange(this.kept.range, range)) {
        const wide = grownRange(range, keptMargin(range));
        this.kept = { range: wide, entries: this.filedIn(wide) };
      }
      entries = this.kept.entries;
    }
    const cards: Card[] = [];
    for (const entry of entries) if (rectsOverlap(entry.card.rect, rect)) cards.push(entry.card);
    return cards;
  }

  /** The entries filed in the cells of the range and those kept aside, in drawing order. */
  private filedIn(range: CellRange | null): Entry[] {
    const stamp = ++this.queries;
    const found: Entry[] = [];
    const take = (entry: Entry) => {
      if (entry.seen === stamp) return;
      entry.seen = stamp;
      found.push(entry);
    };
    for (const entry of this.aside) take(entry);
    if (range !== null) {
      this.visitCells(range, (cell) => {
        for (const entry of cell) take(entry);
      });
    }
    return inDrawingOrder(found, this.nextRank);
  }

  /**
   * Describes this scene from now on, rebuilt from its cards at once: cards stored into the
   * scene next (a canvas loading in batches) are filed once, not again at the first query.
   */
  follow(scene: Scene): void {
    this.rebuild(scene);
  }

  private rebuild(scene: Scene): void {
    this.entries.clear();
    this.columns.clear();
    this.aside.clear();
    this.occupiedCells = 0;
    this.nextRank = 0;
    this.kept = null;
    this.scene = scene;
    for (const id of scene.order) {
      const card = scene.cards.get(id);
      if (card !== undefined) this.put(card);
    }
  }

  /** The cells a rect touches; none when its bounds are not finite numbers. */
  private cellRange(rect: Rect): CellRange | null {
    const range = {
      col0: Math.floor(rect.x / this.cellSize),
      col1: Math.floor((rect.x + rect.w) / this.cellSize),
      row0: Math.floor(rect.y / this.cellSize),
      row1: Math.floor((rect.y + rect.h) / this.cellSize),
    };
    const { col0, col1, row0, row1 } = range;
    const finite = Number.isFinite(col0 + col1 + row0 + row1);
    return finite && col0 <= col1 && row0 <= row1 ? range : null;
  }

  /** Walks the occupied cells in the range: the range cell by cell, or the occupied cells when fewer. */
  private visitCells(range: CellRange, visit: (cell: Set<Entry>) => void): void {
    const spanned = (range.col1 - range.col0 + 1) * (range.row1 - range.row0 + 1);
    if (spanned > this.occupiedCells) {
      for (const [col, rows] of this.columns) {
        if (col < range.col0 || col > range.col1) continue;
        for (const [row, cell] of rows) if (row >= range.row0 && row <= range.row1) visit(cell);
      }
      return;
    }
    for (let col = range.col0; col <= range.col1; col++) {
      const rows = this.columns.get(col);
      if (rows === undefined) continue;
      for (let row = range.row0; row <= range.row1; row++) {
        const cell = rows.get(row);
        if (cell !== undefined) visit(cell);
      }
    }
  }

  /** The cells a card is filed under; none when it is kept aside. */
  private cellsOf(rect: Rect): CellRange | null {
    const range = this.cellRange(rect);
    if (range === null) return null;
    const spanned = (range.col1 - range.col0 + 1) * (range.row1 - range.row0 + 1);
    return spanned > maxCellsPerCard ? null : range;
  }

  private file(entry: Entry, range: CellRange | null): void {
    if (range === null) {
      this.aside.add(entry);
      entry.cells = null;
      return;
    }
    entry.cells = range;
    for (let col = range.col0; col <= range.col1; col++) {
      let rows = this.columns.get(col);
      if (rows === undefined) {
        rows = new Map();
        this.columns.set(col, rows);
      }
      for (let row = range.row0; row <= range.row1; row++) {
        let cell = rows.get(row);
        if (cell === undefined) {
          cell = new Set();
          rows.set(row, cell);
          this.occupiedCells += 1;
        }
        cell.add(entry);
      }
    }
  }

  private unfile(entry: Entry): void {
    const range = entry.cells;
    entry.cells = null;
    if (range === null) {
      this.aside.delete(entry);
      return;
    }
    for (let col = range.col0; col <= range.col1; col++) {
      const rows = this.columns.get(col);
      if (rows === undefined) continue;
      for (let row = range.row0; row <= range.row1; row++) {
        const cell = rows.get(row);
        if (cell === undefined || !cell.delete(entry) || cell.size > 0) continue;
        rows.delete(row);
        this.occupiedCells -= 1;
      }
      if (rows.size === 0) this.columns.delete(col);
    }
  }
}

/** Cells kept at least on every side of a query's cells for the queries after it. */
const keptCellMargin = 2;
/**
 * Share of a query's extent in cells kept on every side besides: a pan across a wide view
 * gathers the cards again every few dozen pixels rather than every few, for a few more
 * cards to filter each time.
 */
const keptMarginShare = 0.1;

function keptMargin(range: CellRange): number {
  const extent = Math.max(range.col1 - range.col0, range.row1 - range.row0);
  return Math.max(keptCellMargin, Math.ceil(extent * keptMarginShare));
}

function grownRange(range: CellRange, cells: number): CellRange {
  return {
    col0: range.col0 - cells,
    col1: range.col1 + cells,
    row0: range.row0 - cells,
    row1: range.row1 + cells,
  };
}

function holdsRange(outer: CellRange, inner: CellRange): boolean {
  return (
    outer.col0 <= inner.col0 &&
    inner.col1 <= outer.col1 &&
    outer.row0 <= inner.row0 &&
    inner.row1 <= outer.row1
  );
}

/** Entries found at most, and ranks given at most, for which sort keys stay whole numbers. */
const keyedEntries = 2 ** 21;
const keyedRanks = 2 ** 32;

/**
 * The entries by rank. A typed array of keys (the rank, then the place found) sorts natively,
 * about twice as fast as a comparison over thousands of entries.
 */
function inDrawingOrder(found: Entry[], rankLimit: number): Entry[] {
  if (found.length >= keyedEntries || rankLimit >= keyedRanks) {
    return found.sort((a, b) => a.rank - b.rank);
  }
  const keys = new Float64Array(found.length);
  for (let i = 0; i < found.length; i++) keys[i] = found[i].rank * keyedEntries + i;
  keys.sort();
  const ordered = new Array<Entry>(found.length);
  for (let i = 0; i < keys.length; i++) ordered[i] = found[keys[i] % keyedEntries];
  return ordered;
}

function sameCells(a: CellRange | null, b: CellRange | null): boolean {
  if (a === null || b === null) return a === b;
  return a.col0 === b.col0 && a.col1 === b.col1 && a.row0 === b.row0 && a.row1 === b.row1;
}
