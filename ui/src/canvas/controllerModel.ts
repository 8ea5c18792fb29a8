// The canvas controller's model side: every change to cards, Focus and ink goes through one
// of these operations, which changes the scene, asks for a frame, tells the listeners,
// records an undo step where the change is undoable and lets proximity grouping run again.
import type { Card, PresetKey } from "../model/card";
import { rebaseCardPaths } from "../model/cardPaths";
import type { Ink } from "../model/ink";
import {
  isCardDone,
  replaceUnits,
  setCardDone,
  trackerModeOf,
  withProgress,
} from "../model/progress";
import { bringToFrontInScene } from "../model/scene";
import { aspectForKind, centeredRect, sizeForHours } from "../model/sizes";
import type { ReadingRates } from "../model/rates";
import {
  cardSpeedChoices,
  resizeCardByGrip,
  setCardHours,
  setPageCount,
  withReadingSpeed,
} from "../model/timeModel";
import type { SpeedChoice } from "../model/timeModel";
import { parseUnitLines } from "../model/unitLines";
import { unitsFromText } from "../model/units";
import type { Size } from "../model/rect";
import type { ControllerCore } from "./controllerCore";
import type { CanvasState } from "./controllerState";
import type { GroupPart } from "./controllerGroups";
import type { HistoryPart } from "./controllerHistory";
import type { MotionPart } from "./controllerMotion";
import type { CardChange } from "./history";
import { copyMemory } from "./groups";
import { addToFocus, moveInFocus, replaceInFocus } from "./motion";
import type { Origin } from "./notifications";
import { changeLabel } from "./stepLabels";
import type { ChangeKind } from "./stepLabels";

export interface CardMove {
  id: string;
  x: number;
  y: number;
}

/** Re-sized cards slide to their new size over this time. */
export const resizeTweenMs = 450;

export class ModelPart {
  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
    private readonly groups: GroupPart,
    private readonly history: HistoryPart,
    private readonly motion: MotionPart,
  ) {
    motion.onTweenSettled((card) => void this.updateCard(card));
  }

  // Loading and installation.

  setRates(fn: () => ReadingRates): void {
    this.state.rates = fn;
  }

  setNowLimit(fn: () => number): void {
    this.state.nowLimit = fn;
  }

  get nowCapacity(): number {
    return this.state.nowLimit();
  }

  /** Brings cards in while a canvas loads: no notifications, timestamps or steps. */
  insertCards(cards: readonly Card[]): void {
    for (const card of cards) this.core.storeCard(card);
    this.core.invalidate();
  }

  /** A Focus list as loaded, taken as it is. */
  setNowIds(ids: readonly string[]): void {
    this.core.replaceNow(ids, false);
  }

  /** Stores the Focus list as given, unrecorded, and tells the listeners whether to save it. */
  replaceNow(ids: readonly string[], save = true): void {
    this.core.replaceNow(ids, save);
  }

  /** Stores the ink, unrecorded, and tells the listeners. */
  replaceInk(ink: Ink): void {
    this.core.replaceInk(ink);
  }

  /** The ink as loaded; nobody is told. */
  loadInk(ink: Ink): void {
    this.state.scene.ink = ink;
    this.core.invalidate();
  }

  // Card edits.

  updateCard(card: Card, kind?: ChangeKind, key?: string): Card {
    const previous = this.core.card(card.id);
    const next: Card = { ...card, updatedAt: this.core.nowIso() };
    this.core.storeCard(next);
    this.core.invalidate();
    this.core.notify.cardChange.emit(next);
    if (kind !== undefined && previous !== undefined) {
      this.history.record(
        changeLabel(kind, [next]),
        [{ id: next.id, before: previous, after: next }],
        key,
      );
    }
    this.trackDoneMark(previous, next);
    if (isCardDone(next) && this.state.scene.now.includes(next.id)) {
      this.core.replaceNow(
        this.state.scene.now.filter((id) => id !== next.id),
        true,
      );
    }
    this.groups.regroup();
    return next;
  }

  /** Starts the done animation when a card becomes done, unless motion is reduced. */
  private trackDoneMark(previous: Card | undefined, next: Card): void {
    if (!isCardDone(next)) this.state.finishedAtMs.delete(next.id);
    else if (previous !== undefined && !isCardDone(previous) && !this.core.reducedMotion.matches) {
      this.state.finishedAtMs.set(next.id, this.core.clock.now());
    }
  }

  replaceCard(card: Card): void {
    if (this.core.card(card.id) !== undefined) this.updateCard(card);
  }

  setCardPositions(moves: readonly CardMove[]): void {
    const updatedAt = this.core.nowIso();
    const changes: CardChange[] = [];
    for (const { id, x, y } of moves) {
      const card = this.core.card(id);
      // A position that is not a finite number would be written into the card file as null.
      if (card === undefined || !Number.isFinite(x) || !Number.isFinite(y)) continue;
      if (card.rect.x === x && card.rect.y === y) continue;
      const next: Card = { ...card, rect: { ...card.rect, x, y }, updatedAt };
      this.core.storeCard(next);
      changes.push({ id, before: card, after: next });
      this.core.notify.cardChange.emit(next);
    }
    if (changes.length === 0) return;
    this.core.invalidate();
    const moved = changes.map((change) => change.after as Card);
    const key = `move:${changes.map((change) => change.id).join(",")}`;
    this.history.record(changeLabel("move", moved), changes, key);
    this.groups.regroup();
  }

  setCardPosition(id: string, x: number, y: number): void {
    this.setCardPositions([{ id, x, y }]);
  }

  resizeCard(id: string, size: Size): void {
    const card = this.core.card(id);
    if (card === undefined || !Number.isFinite(size.w) || !Number.isFinite(size.h)) return;
    if (size.w === card.rect.w && size.h === card.rect.h) return;
    this.updateCard(resizeCardByGrip(card, size, this.core.nowDate()), "resize", `resize:${id}`);
  }

  setHours(id: string, hours: number): void {
    this.edit(id, (card) => setCardHours(card, hours, this.core.nowDate()), "resize");
  }

  /** Parts from typed lines; a new total re-sizes the card about its centre. */
  setUnits(id: string, text: string): void {
    this.edit(
      id,
      (card) => {
        const { units, hours } = unitsFromText(card, parseUnitLines(text));
        const next = replaceUnits(card, units);
        if (hours === card.hours) return next;
        const size = sizeForHours(hours, aspectForKind(card.type));
        return { ...next, hours, rect: centeredRect(card.rect, size) };
      },
      "edit-units",
    );
  }

  toggleUnit(id: string, unitId: string): void {
    const stored = this.edit(
      id,
      (card) => this.state.unitToggles.toggle(card, unitId),
      "progress",
      undefined,
      () => this.core.usage.tracker("units"),
    );
    if (stored !== undefined) this.core.logProgress(stored);
    this.core.hooks.model?.unitToggled?.(id, unitId);
  }

  setProgress(id: string, fraction: number): void {
    const stored = this.edit(
      id,
      (card) => withProgress(card, fraction),
      "progress",
      `progress:${id}`,
      () => this.core.usage.tracker("position"),
    );
    if (stored !== undefined) this.core.logProgress(stored);
    this.core.hooks.model?.progressSet?.(id, fraction);
  }

  setDone(id: string, done: boolean): void {
    const stored = this.edit(
      id,
      (card) => setCardDone(card, done),
      done ? "finish" : "reopen",
      undefined,
      () => {
        if (done) this.core.usage.tracker("done");
      },
    );
    if (stored !== undefined) this.core.logProgress(stored);
    this.core.hooks.model?.doneSet?.(id, done);
  }

  setPositionTracking(id: string, on: boolean): void {
    const card = this.core.card(id);
    if (card === undefined || (trackerModeOf(card) === "position") === on) return;
    this.updateCard(
      { ...card, tracker: on ? "position" : "done" },
      on ? "add-slider" : "remove-slider",
    );
  }

  /**
   * Applies a model operation to a present card and stores the result as one step; a
   * result that is the very same record means nothing changed, and nothing happens.
   */
  private edit(
    id: string,
    change: (card: Card) => Card,
    kind: ChangeKind,
    key?: string,
    beforeStore?: () => void,
  ): Card | undefined {
    const card = this.core.card(id);
    if (card === undefined) return undefined;
    const next = change(card);
    if (next === card) return undefined;
    beforeStore?.();
    return this.updateCard(next, kind, key);
  }

  setReadingSpeed(id: string, preset: PresetKey | undefined): void {
    const card = this.core.card(id);
    if (card !== undefined)
      this.rederive(card, withReadingSpeed(card, preset, this.state.rates(), this.core.nowDate()));
  }

  setPages(id: string, pages: number): void {
    const card = this.core.card(id);
    if (card !== undefined)
      this.rederive(card, setPageCount(card, pages, this.state.rates(), this.core.nowDate()));
  }

  /** Records the re-derived card at once and slides it to its new size. */
  rederive(current: Card, next: Card): void {
    if (next === current) return;
    this.history.record(changeLabel("resize", [next]), [
      { id: next.id, before: current, after: next },
    ]);
    this.motion.animateCardTo(next, resizeTweenMs);
    this.core.notify.cardChange.emit(next);
  }

  speedChoices(id: string): SpeedChoice[] {
    const card = this.core.card(id);
    return card === undefined ? [] : cardSpeedChoices(card, this.state.rates());
  }

  bringToFront(id: string): void {
    if (!this.state.scene.cards.has(id)) return;
    bringToFrontInScene(this.state.scene, id);
    this.core.cardIndex.raise(id);
    this.state.orderDirty = true;
    this.core.invalidate();
  }

  /** The card's files moved from one folder to another: the card and every step follow. */
  repath(id: string, from: string, to: string): void {
    const card = this.core.card(id);
    if (card === undefined) return;
    const next = rebaseCardPaths(card, from, to);
    if (next !== card) this.updateCard(next);
    this.state.history.amend(id, (copy) => rebaseCardPaths(copy, from, to));
  }

  // Adding, removing and restoring.

  addCard(card: Card): void {
    this.addCards([card]);
  }

  /** Adds cards as given (with an ink that replaces the current one) as one undo step. */
  addCards(cards: readonly Card[], ink?: Ink): void {
    if (cards.length === 0) return;
    const inkBefore = this.state.scene.ink;
    if (ink !== undefined) this.core.replaceInk(ink);
    for (const card of cards) {
      this.core.storeCard(card);
      this.core.archivedIds.delete(card.id);
      this.core.notify.cardChange.emit(card);
    }
    // The new card is the one selected: a current card outside the selected set would leave
    // the bar and grip on it while Delete acted on the old selection. One that lands while a
    // card is being written (a paste or a capture that took its time) leaves the selection
    // there: taking it would end that writing, and the keys typed next would be the canvas's.
    if (this.state.writingId() === null) {
      const last = cards[cards.length - 1].id;
      this.state.selectedIds = new Set([last]);
      this.state.selectedId = last;
    }
    this.core.invalidate();
    this.history.record(
      changeLabel("add", cards),
      cards.map((card) => ({ id: card.id, after: card })),
      undefined,
      undefined,
      ink === undefined ? undefined : { before: inkBefore, after: ink },
    );
    this.groups.regroup();
  }

  removeCard(id: string): void {
    this.removeCards([id]);
  }

  removeCards(ids: readonly string[]): void {
    this.takeCards(ids, "trash");
  }

  archiveCards(ids: readonly string[]): void {
    this.takeCards(ids, "archive");
  }

  /** Sends the present cards of the ids to the trash or the archive as one undo step. */
  takeCards(ids: readonly string[], to: Origin): void {
    const cards = [...new Set(ids)].flatMap((id) => {
      const card = this.core.card(id);
      return card === undefined ? [] : [card];
    });
    if (cards.length === 0) return;
    const nowBefore = [...this.state.scene.now];
    // Removing a card also takes it out of its group's record, so the groups as they were
    // must be kept now for undo to give them back their ids and titles.
    const groupsBefore = copyMemory(this.groups.groupMemory);
    for (const card of cards) this.core.dropCard(card, to);
    const nowAfter = [...this.state.scene.now];
    const away = to === "archive" ? { away: "archive" as const } : {};
    this.history.record(
      changeLabel(to === "archive" ? "archive" : "delete", cards),
      cards.map((card) => ({ id: card.id, before: card, ...away })),
      undefined,
      nowAfter.length === nowBefore.length ? undefined : { before: nowBefore, after: nowAfter },
    );
    const step = this.state.groupsStep;
    if (this.state.recording && step !== null && step === this.state.history.last) {
      step.groups = { before: groupsBefore, after: groupsBefore };
    }
    this.groups.regroup();
  }

  /** Brings a card back from the archive as one undo step; undoing it archives it again. */
  restoreArchived(card: Card): void {
    if (this.state.scene.cards.has(card.id)) return;
    this.core.storeCard(card);
    this.core.archivedIds.delete(card.id);
    this.core.invalidate();
    this.core.notify.cardRestore.emit(card, "archive");
    this.core.notify.cardChange.emit(card);
    this.history.record(changeLabel("restore", [card]), [
      { id: card.id, after: card, away: "archive" },
    ]);
    this.groups.regroup();
  }

  // Focus.

  /** Adds the ids to Focus (all or none, within the capacity) or removes them. */
  setNow(ids: readonly string[], add: boolean): void {
    const hook = this.core.hooks.model?.setNow;
    if (hook !== undefined) return hook(ids, add);
    const candidates = ids.filter((id) => this.state.scene.cards.has(id));
    if (!add) {
      const removing = new Set(candidates);
      const next = this.state.scene.now.filter((id) => !removing.has(id));
      if (next.length < this.state.scene.now.length)
        this.applyNow("remove-from-now", candidates, next);
      return;
    }
    const edit = addToFocus(this.state.scene.now, candidates, this.nowCapacity);
    if (edit.kind === "full") this.core.notify.nowFull.emit(edit.wanted, edit.room);
    if (edit.kind !== "added") return;
    this.core.usage.feature("now");
    this.applyNow("add-to-now", candidates, edit.after);
  }

  replaceInNow(oldId: string, newId: string): void {
    if (!this.state.scene.cards.has(newId)) return;
    const next = replaceInFocus(this.state.scene.now, oldId, newId);
    if (next !== this.state.scene.now) this.applyNow("add-to-now", [newId], next);
  }

  moveInNow(id: string, index: number): void {
    const next = moveInFocus(this.state.scene.now, id, index);
    if (next !== this.state.scene.now) this.applyNow("reorder-now", [], next);
  }

  private applyNow(kind: ChangeKind, ids: readonly string[], next: readonly string[]): void {
    const before = [...this.state.scene.now];
    this.core.replaceNow(next, true);
    const cards = ids.flatMap((id) => {
      const card = this.core.card(id);
      return card === undefined ? [] : [card];
    });
    this.history.record(changeLabel(kind, cards), [], undefined, { before, after: [...next] });
  }

  // Ink.

  /** The ink tool's edits, each one undo step (merging by key). */
  setInk(ink: Ink, label: string, key?: string): void {
    if (ink === this.state.scene.ink) return;
    const before = this.state.scene.ink;
    this.core.replaceInk(ink);
    this.history.record(label, [], key, undefined, { before, after: ink });
  }
}
