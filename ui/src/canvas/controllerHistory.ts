// The canvas controller's undo: recording steps, applying them on undo and redo, editing the
// last step, renaming groups as steps, and deleting for good what no step can bring back.
import type { Card } from "../model/card";
import { attachmentPaths } from "../model/attachments";
import { cardFilePaths } from "../model/cardPaths";
import type { Ink } from "../model/ink";
import { cardProgress, isCardDone } from "../model/progress";
import { boundsOf, rectContainsRect } from "../model/rect";
import type { Rect } from "../model/rect";
import { visibleWorldRect } from "./camera";
import type { ControllerCore } from "./controllerCore";
import type { CanvasState } from "./controllerState";
import type { GroupPart } from "./controllerGroups";
import type { MotionPart } from "./controllerMotion";
import { copyMemory, formGroups } from "./groups";
import type { GroupMemory } from "./groups";
import type { Away, CardChange, HistoryStep, UndoHistory } from "./history";
import { changeLabel, renameGroupLabel } from "./stepLabels";

/** A card as a step puts it back: absent `to` removes it towards `away` (else the trash). */
export interface AppliedChange {
  id: string;
  to?: Card;
  away?: Away;
}

export interface AppliedTitle {
  id: string;
  title: string;
  cardId?: string;
}

/** Undo and redo fly to the cards they changed, with this margin, when those are out of view. */
const stepFitMargin = 0.3;

export class HistoryPart {
  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
    private readonly groups: GroupPart,
    private readonly motion: MotionPart,
  ) {}

  setHistory(history: UndoHistory): void {
    this.state.history = history;
    this.state.groupsStep = null;
  }

  get canUndo(): boolean {
    return this.state.history.canUndo;
  }

  get canRedo(): boolean {
    return this.state.history.canRedo;
  }

  get undoLabel(): string | undefined {
    return this.state.history.undoLabel;
  }

  get redoLabel(): string | undefined {
    return this.state.history.redoLabel;
  }

  /** Records one undoable change; the regroup that follows stores its groups in the step. */
  record(
    label: string,
    changes: readonly CardChange[],
    key?: string,
    now?: { before: readonly string[]; after: readonly string[] },
    ink?: { before: Ink; after: Ink },
  ): void {
    if (!this.state.recording) return;
    const step: HistoryStep = {
      label,
      changes: changes.map((change) => ({ ...change })),
      at: this.core.clock.now(),
    };
    if (key !== undefined) step.key = key;
    if (now !== undefined) step.now = { before: [...now.before], after: [...now.after] };
    if (ink !== undefined) step.ink = { before: ink.before, after: ink.after };
    this.tellUnlisted(changes.map((change) => [change.before, change.after]));
    this.purge(this.state.history.push(step));
    this.state.groupsStep = this.state.history.last ?? null;
  }

  /** Records a change made elsewhere (a card replaced by the import pipeline). */
  recordStep(label: string, changes: readonly CardChange[]): void {
    this.record(label, changes);
  }

  /**
   * Deletes for good what only the dropped steps could bring back: cards that are gone and
   * named by no remaining step, and attachment files that no card or step names any more.
   * A card sent to the archive is kept: the archive, not the history, brings it back.
   */
  purge(dropped: readonly HistoryStep[]): void {
    if (dropped.length === 0) return;
    const ids = new Set(dropped.flatMap((step) => step.changes.map((change) => change.id)));
    for (const id of ids) {
      if (
        this.state.scene.cards.has(id) ||
        this.core.archivedIds.has(id) ||
        this.state.history.references(id)
      ) {
        continue;
      }
      this.core.notify.cardPurge.emit(id);
      this.core.dropInkOf(id);
    }
    const paths = this.unnamedAttachments(dropped);
    if (paths.length > 0) this.core.notify.attachmentPurge.emit(paths);
  }

  /**
   * Tells which attachment files the changes took off cards that stay on the canvas, each pair a
   * card before and after: from then on only the history lists them. A card that goes takes
   * its files along to the trash or the archive.
   */
  private tellUnlisted(pairs: readonly [Card | undefined, Card | undefined][]): void {
    const unlisted: string[] = [];
    for (const [before, after] of pairs) {
      if (before === undefined || after === undefined) continue;
      const kept = new Set(attachmentPaths(after));
      for (const path of attachmentPaths(before)) if (!kept.has(path)) unlisted.push(path);
    }
    if (unlisted.length > 0) this.core.notify.attachmentUnlist.emit(unlisted);
  }

  private unnamedAttachments(dropped: readonly HistoryStep[]): string[] {
    const candidates = new Set<string>();
    for (const step of dropped) {
      for (const change of step.changes) {
        const current = this.core.card(change.id);
        if (current === undefined) continue;
        const kept = new Set(attachmentPaths(current));
        for (const side of [change.before, change.after]) {
          if (side === undefined) continue;
          for (const path of attachmentPaths(side)) if (!kept.has(path)) candidates.add(path);
        }
      }
    }
    if (candidates.size === 0) return [];
    // Another card on the canvas may name the same file; it must outlive this card's steps.
    const named = new Set<string>();
    for (const card of this.state.scene.cards.values()) {
      for (const path of cardFilePaths(card)) named.add(path);
      for (const path of attachmentPaths(card)) named.add(path);
    }
    return [...candidates].filter(
      (path) => !named.has(path) && !this.state.history.namesAttachment(path),
    );
  }

  undo(): void {
    const step = this.state.history.undo((id) => this.core.card(id));
    if (step === undefined) return;
    this.applyStep(
      step.changes.map((change) => ({ id: change.id, to: change.before, away: change.away })),
      (step.groupTitles ?? []).map((title) => ({ id: title.id, title: title.before })),
      step.now?.before,
      step.ink?.before,
      step.groups?.before,
    );
  }

  redo(): void {
    const step = this.state.history.redo((id) => this.core.card(id));
    if (step === undefined) return;
    this.applyStep(
      step.changes.map((change) => ({ id: change.id, to: change.after, away: change.away })),
      (step.groupTitles ?? []).map((title) => ({
        id: title.id,
        title: title.after,
        cardId: title.cardId,
      })),
      step.now?.after,
      step.ink?.after,
      step.groups?.after,
    );
  }

  /** Whether the step changed only this card, and neither added nor removed it. */
  private onlyEdits(step: HistoryStep | undefined, cardId: string): boolean {
    return (
      step !== undefined &&
      (step.groupTitles?.length ?? 0) === 0 &&
      step.now === undefined &&
      step.ink === undefined &&
      step.changes.length > 0 &&
      step.changes.every(
        (change) =>
          change.id === cardId && change.before !== undefined && change.after !== undefined,
      )
    );
  }

  /** The reader's undo: only when the last step changed this card alone. */
  undoWithin(cardId: string): boolean {
    if (!this.onlyEdits(this.state.history.last, cardId)) return false;
    this.undo();
    return true;
  }

  redoWithin(cardId: string): boolean {
    if (!this.onlyEdits(this.state.history.next, cardId)) return false;
    this.redo();
    return true;
  }

  /** A pointer went down: its changes become one step, however slowly they come. */
  beginGesture(): void {
    this.state.history.beginGesture();
  }

  /** A gesture ended: the next change starts a new step, and a group move settles. */
  endGesture(): void {
    this.state.history.endGesture();
    this.groups.endMove();
    this.core.hooks.steps?.gestureEnded?.();
  }

  /** Puts cards, titles, Focus, ink and groups back as a step holds them; nothing is recorded. */
  applyStep(
    changes: readonly AppliedChange[],
    titles: readonly AppliedTitle[],
    now?: readonly string[],
    ink?: Ink,
    groups?: GroupMemory,
  ): void {
    this.groups.dropMove();
    this.state.groupsStep = null;
    this.state.recording = false;
    const rects: Rect[] = [];
    let waiting: { title: string; cardId: string }[] = [];
    try {
      waiting = this.applyTitles(titles);
      for (const change of changes) {
        this.tellUnlisted([[this.core.card(change.id), change.to]]);
        this.applyChange(change, rects);
      }
      if (now !== undefined)
        this.core.replaceNow(
          now.filter((id) => this.state.scene.cards.has(id)),
          true,
        );
      if (ink !== undefined) this.core.replaceInk(ink);
    } finally {
      this.state.recording = true;
    }
    this.state.orderDirty = true;
    this.core.invalidate();
    if (groups !== undefined) {
      const next = formGroups(this.core.allCards, groups, {
        newId: this.core.makeId,
      });
      this.groups.settleGroups(next, this.groups.groupMemory);
    } else {
      this.groups.regroup();
    }
    for (const { title, cardId } of waiting) {
      const group = this.core.liveGroupOf(cardId);
      if (group !== undefined && group.title === "") this.groups.setGroupTitle(group, title);
    }
    this.showChanged(rects);
  }

  /** Sets the titles of groups found by id; answers those to find again by a card. */
  private applyTitles(titles: readonly AppliedTitle[]): { title: string; cardId: string }[] {
    const waiting: { title: string; cardId: string }[] = [];
    for (const { id, title, cardId } of titles) {
      const group = this.groups.findGroup(id);
      if (group !== undefined) this.groups.setGroupTitle(group, title);
      else if (cardId !== undefined && title !== "") waiting.push({ title, cardId });
    }
    return waiting;
  }

  private applyChange({ id, to, away }: AppliedChange, rects: Rect[]): void {
    const destination = away ?? "trash";
    const present = this.core.card(id);
    if (to === undefined) {
      if (present === undefined) return;
      rects.push(present.rect);
      this.core.dropCard(present, destination);
      return;
    }
    rects.push(to.rect);
    this.core.storeCard(to);
    this.state.tweens.delete(id);
    if (!isCardDone(to)) this.state.finishedAtMs.delete(id);
    if (present === undefined) {
      this.core.archivedIds.delete(id);
      this.core.notify.cardRestore.emit(to, destination);
    }
    this.core.notify.cardChange.emit(to);
    // The card comes back as it was, timestamp and all, but the log records when its progress
    // changed: now, not when the step was first made.
    if (present !== undefined && cardProgress(present) !== cardProgress(to))
      this.core.logProgress(to, this.core.nowIso());
  }

  /** Flies to the changed cards when they are not wholly in view. */
  private showChanged(rects: readonly Rect[]): void {
    const union = boundsOf(rects);
    if (union === undefined) return;
    if (!rectContainsRect(visibleWorldRect(this.state.camera, this.state.viewport), union)) {
      this.motion.fitRect(union, stepFitMargin);
    }
  }

  /** Whether the last step is the single add of this card. */
  private lastAdded(cardId: string): HistoryStep | undefined {
    const last = this.state.history.last;
    const only = last?.changes.length === 1 ? last.changes[0] : undefined;
    return only !== undefined && only.id === cardId && only.before === undefined ? last : undefined;
  }

  /** Takes back a new card that was abandoned empty, leaving no trace in the history. */
  retractAdded(cardId: string): boolean {
    const card = this.core.card(cardId);
    if (card === undefined || this.lastAdded(cardId) === undefined) return false;
    this.state.history.dropLast();
    this.state.groupsStep = null;
    this.core.dropCard(card, "trash");
    if (!this.state.history.references(cardId)) this.core.notify.cardPurge.emit(cardId);
    this.groups.regroup();
    return true;
  }

  /** Names the card in the label of the step that added it. */
  nameAdded(cardId: string, title: string): void {
    const card = this.core.card(cardId);
    const step = this.lastAdded(cardId);
    if (card !== undefined && step !== undefined) step.label = changeLabel("add", [{ title }]);
  }

  /**
   * Titles the group of a card just added, inside the step that added it: only a group made of
   * that step's cards alone, so that cards added beside the user's group never name it.
   */
  titleAddedGroup(cardId: string, title: string): void {
    const group = this.core.liveGroupOf(cardId);
    const last = this.state.history.last;
    if (group === undefined || group.title !== "" || last === undefined) return;
    const added = new Set(
      last.changes.filter((change) => change.before === undefined).map((change) => change.id),
    );
    if (!added.has(cardId) || group.cardIds.some((id) => !added.has(id))) return;
    this.groups.setGroupTitle(group, title);
    last.groupTitles = [
      ...(last.groupTitles ?? []),
      { id: group.id, before: "", after: title, cardId },
    ];
    if (last.groups !== undefined) {
      last.groups = { before: last.groups.before, after: copyMemory(this.groups.groupMemory) };
    }
  }

  /** Removes the card from every step and its arrows from the ink (after it is deleted for good). */
  forgetCard(cardId: string): void {
    this.state.history.forget(cardId);
    this.core.archivedIds.delete(cardId);
    this.core.dropInkOf(cardId);
  }

  /** Renames a live group as one undo step; the same title after trimming changes nothing. */
  renameGroup(id: string, title: string): void {
    const group = this.state.scene.groups.get(id);
    if (group === undefined) return;
    const trimmed = title.trim();
    if (trimmed === group.title) return;
    this.groups.setGroupTitle(group, trimmed);
    if (!this.state.recording) return;
    const dropped = this.state.history.push({
      label: renameGroupLabel(trimmed),
      changes: [],
      groupTitles: [{ id, before: group.title, after: trimmed }],
      at: this.core.clock.now(),
    });
    this.purge(dropped);
  }
}
