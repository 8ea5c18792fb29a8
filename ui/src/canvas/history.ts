// The undo history of one canvas: two stacks of steps, quick repeats merged into one step,
// at most a fixed number kept. It reports the steps it lets go so that the controller can
// delete for good what no step can bring back any more. It lives in memory only.
import type { Card } from "../model/card";
import { attachmentPaths } from "../model/attachments";
import type { Ink } from "../model/ink";
import type { GroupMemory } from "./groups";

/** Where a removed card went; absent means the trash. */
export type Away = "archive";

export interface CardChange {
  id: string;
  /** The whole card before the change; absent when the change added it. */
  before?: Card;
  /** The whole card after the change; absent when the change removed it. */
  after?: Card;
  away?: Away;
}

export interface GroupTitleChange {
  id: string;
  before: string;
  after: string;
  /** A card of the group, so that the title finds the group again after its id changed. */
  cardId?: string;
}

export interface BeforeAfter<T> {
  before: T;
  after: T;
}

export interface HistoryStep {
  label: string;
  changes: CardChange[];
  /** Milliseconds of the page's monotonic clock. */
  at: number;
  /** Only steps with a key merge. */
  key?: string;
  now?: BeforeAfter<string[]>;
  ink?: BeforeAfter<Ink>;
  groups?: BeforeAfter<GroupMemory>;
  groupTitles?: GroupTitleChange[];
}

/** The scene's current version of a card, or nothing when it is not on the canvas. */
export type CardLookup = (id: string) => Card | undefined;

/** Steps kept per canvas: each holds whole card records, so memory must stay bounded. */
export const maxHistorySteps = 200;

/** A keyed change within this time of the previous one merges into its step. */
export const mergeWindowMs = 1000;

function sameCardIds(a: readonly CardChange[], b: readonly CardChange[]): boolean {
  return a.length === b.length && a.every((change, i) => change.id === b[i].id);
}

function mergedPair<T>(older: BeforeAfter<T> | undefined, newer: BeforeAfter<T>): BeforeAfter<T> {
  return { before: older ? older.before : newer.before, after: newer.after };
}

function withSide(
  change: CardChange,
  side: "before" | "after",
  card: Card | undefined,
): CardChange {
  const next: CardChange = { ...change };
  if (card === undefined) delete next[side];
  else next[side] = card;
  return next;
}

function stepIsEmpty(step: HistoryStep): boolean {
  return (
    step.changes.length === 0 &&
    (step.groupTitles?.length ?? 0) === 0 &&
    step.now === undefined &&
    step.ink === undefined
  );
}

export class UndoHistory {
  /** Steps that can be undone, oldest first. */
  past: HistoryStep[] = [];
  /** Steps that can be redone, the next one last. */
  future: HistoryStep[] = [];
  /** Whether the next pushed step may merge into the last one. */
  coalescing = true;
  /**
   * Whether a pointer is held down: its changes are one step however long it rests between
   * moves, where changes without a gesture around them merge only within the time window.
   */
  private held = false;

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }

  get undoLabel(): string | undefined {
    return this.last?.label;
  }

  get redoLabel(): string | undefined {
    return this.next?.label;
  }

  get last(): HistoryStep | undefined {
    return this.past[this.past.length - 1];
  }

  get next(): HistoryStep | undefined {
    return this.future[this.future.length - 1];
  }

  /** Adds or merges a step; answers the steps let go: the redo list, then any over the cap. */
  push(step: HistoryStep): HistoryStep[] {
    const discarded = this.future;
    this.future = [];
    const last = this.last;
    if (last !== undefined && this.mergesInto(last, step)) {
      this.merge(last, step);
      return discarded;
    }
    this.coalescing = true;
    this.past.push(step);
    const over = Math.max(0, this.past.length - maxHistorySteps);
    const removed = over > 0 ? this.past.splice(0, over) : [];
    return [...discarded, ...removed];
  }

  private mergesInto(last: HistoryStep, step: HistoryStep): boolean {
    return (
      this.coalescing &&
      step.key !== undefined &&
      last.key === step.key &&
      (this.held || step.at - last.at <= mergeWindowMs) &&
      sameCardIds(last.changes, step.changes)
    );
  }

  /** The last step keeps its own befores and label and takes the new step's afters. */
  private merge(last: HistoryStep, step: HistoryStep): void {
    last.changes = last.changes.map((change, i) =>
      withSide(change, "after", step.changes[i].after),
    );
    if (step.now) last.now = mergedPair(last.now, step.now);
    if (step.ink) last.ink = mergedPair(last.ink, step.ink);
    last.at = step.at;
  }

  dropLast(): HistoryStep | undefined {
    this.coalescing = false;
    return this.past.pop();
  }

  /** A pointer went down: what it changes starts a new step and stays one until it is let go. */
  beginGesture(): void {
    this.coalescing = false;
    this.held = true;
  }

  endGesture(): void {
    this.coalescing = false;
    this.held = false;
  }

  /**
   * Moves the last step to the redo list. Its afters become the cards as they are now, so a
   * redo brings back changes that were never recorded (tween ends, playback positions).
   */
  undo(lookup: CardLookup): HistoryStep | undefined {
    const step = this.past.pop();
    if (step === undefined) return undefined;
    step.changes = step.changes.map((change) => withSide(change, "after", lookup(change.id)));
    this.future.push(step);
    this.coalescing = false;
    return step;
  }

  redo(lookup: CardLookup): HistoryStep | undefined {
    const step = this.future.pop();
    if (step === undefined) return undefined;
    step.changes = step.changes.map((change) => withSide(change, "before", lookup(change.id)));
    this.past.push(step);
    this.coalescing = false;
    return step;
  }

  private allSteps(): HistoryStep[] {
    return [...this.past, ...this.future];
  }

  references(cardId: string): boolean {
    return this.allSteps().some((step) => step.changes.some((change) => change.id === cardId));
  }

  namesAttachment(path: string): boolean {
    return this.allSteps().some((step) =>
      step.changes.some(
        (change) =>
          (change.before !== undefined && attachmentPaths(change.before).includes(path)) ||
          (change.after !== undefined && attachmentPaths(change.after).includes(path)),
      ),
    );
  }

  /** Every state of a card that an undo or a redo may bring back. */
  heldCards(): Card[] {
    return this.allSteps().flatMap((step) =>
      step.changes.flatMap((change) =>
        [change.before, change.after].filter((card) => card !== undefined),
      ),
    );
  }

  /** Rewrites every copy of a card held by either stack. */
  amend(cardId: string, fn: (card: Card) => Card): void {
    for (const step of this.allSteps()) {
      step.changes = step.changes.map((change) => {
        if (change.id !== cardId) return change;
        const next: CardChange = { ...change };
        if (change.before !== undefined) next.before = fn(change.before);
        if (change.after !== undefined) next.after = fn(change.after);
        return next;
      });
    }
  }

  /** Removes every change of the card; a step left with nothing to undo goes too. */
  forget(cardId: string): void {
    const prune = (steps: HistoryStep[]): HistoryStep[] =>
      steps.filter((step) => {
        if (!step.changes.some((change) => change.id === cardId)) return true;
        step.changes = step.changes.filter((change) => change.id !== cardId);
        return !stepIsEmpty(step);
      });
    this.past = prune(this.past);
    this.future = prune(this.future);
  }

  clear(): HistoryStep[] {
    const all = this.allSteps();
    this.past = [];
    this.future = [];
    return all;
  }
}
