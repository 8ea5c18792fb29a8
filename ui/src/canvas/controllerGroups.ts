// The canvas controller's proximity groups: regrouping after every change, moves that keep
// a forming group's id from frame to frame, settling and reporting, and group titles.
import type { Group } from "../model/card";
import { ControllerCore } from "./controllerCore";
import { copyMemory, diffGroups, diffMemory, formGroups } from "./groups";
import type { GroupMemory } from "./groups";
import type { HistoryStep } from "./history";
import { renameGroupLabel } from "./stepLabels";

export interface GroupMove {
  ids: Set<string>;
  /** The groups as they were when the move began. */
  before: GroupMemory;
  /** Ids made for groups formed during the move, handed out again on every frame. */
  freshIds: string[];
}

export abstract class GroupControl extends ControllerCore {
  /** Titled groups whose cards lie apart, kept so that their title and id can come back. */
  dormantGroups: Group[] = [];
  moving: GroupMove | null = null;

  get groupMemory(): GroupMemory {
    return { live: [...this.scene.groups.values()], dormant: this.dormantGroups };
  }

  /** Used when a canvas loads: every stored group waits as dormant until the next regroup. */
  setGroups(groups: readonly Group[]): void {
    this.scene.groups = new Map();
    this.dormantGroups = [...groups];
    this.moving = null;
    this.groupsStep = null;
    this.invalidate();
  }

  /** Hands out the move's fresh ids in order; new ones are kept only when asked to. */
  private freshIdMaker(move: GroupMove, keep: boolean): () => string {
    let next = 0;
    return () => {
      if (next < move.freshIds.length) return move.freshIds[next++];
      const id = this.makeId();
      if (keep) {
        move.freshIds.push(id);
        next++;
      }
      return id;
    };
  }

  /** Recomputes the groups after a card change; during a move only shows them. */
  regroup(): void {
    const move = this.moving;
    if (move !== null) {
      const next = formGroups(this.allCards, move.before, {
        newId: this.freshIdMaker(move, true),
        moved: move.ids,
      });
      if (!this.showsGroups(next.live)) this.showGroups(next.live);
      return;
    }
    const old = this.groupMemory;
    const next = formGroups(this.allCards, old, { newId: this.makeId });
    this.settleGroups(next, old);
  }

  beginMove(ids: Iterable<string>): void {
    this.endMove();
    this.moving = { ids: new Set(ids), before: copyMemory(this.groupMemory), freshIds: [] };
  }

  /** Ends a move: the groups settle once, against the groups before the move. */
  endMove(): void {
    const move = this.moving;
    if (move === null) return;
    const next = formGroups(this.allCards, move.before, {
      newId: this.freshIdMaker(move, false),
      moved: move.ids,
    });
    this.moving = null;
    this.settleGroups(next, move.before);
  }

  /**
   * Makes the new groups current. Only a change of the live groups is reported and stored
   * in the pending undo step; dormant changes alone are kept silently.
   */
  settleGroups(next: GroupMemory, old: GroupMemory): void {
    const diff = diffMemory(old, next);
    this.dormantGroups = next.dormant;
    if (!this.showsGroups(next.live)) this.showGroups(next.live);
    if (!diff.liveChanged) return;
    const step = this.groupsStep;
    if (this.recording && step !== null && step === this.history.last) {
      step.groups = { before: step.groups?.before ?? copyMemory(old), after: copyMemory(next) };
    }
    this.notify.groupsChange.emit(diff.changed, diff.removed);
  }

  showsGroups(live: readonly Group[]): boolean {
    const diff = diffGroups([...this.scene.groups.values()], live);
    return diff.changed.length === 0 && diff.removed.length === 0;
  }

  showGroups(live: readonly Group[]): void {
    this.scene.groups = new Map(live.map((group) => [group.id, group]));
    if (this.hoverGroupId !== null && !this.scene.groups.has(this.hoverGroupId)) {
      this.hoverGroupId = null;
    }
    this.invalidate();
  }

  /** Gives a live or dormant group a title; not recorded by itself. */
  setGroupTitle(group: Group, title: string): void {
    const titled = { ...group, title };
    if (this.scene.groups.has(group.id)) this.scene.groups.set(group.id, titled);
    else this.dormantGroups = this.dormantGroups.map((g) => (g.id === group.id ? titled : g));
    this.invalidate();
    this.notify.groupsChange.emit([titled], []);
  }

  /** Renames a live group as one undo step; the same title after trimming changes nothing. */
  renameGroup(id: string, title: string): void {
    const group = this.scene.groups.get(id);
    if (group === undefined) return;
    const trimmed = title.trim();
    if (trimmed === group.title) return;
    this.setGroupTitle(group, trimmed);
    if (!this.recording) return;
    const dropped = this.history.push({
      label: renameGroupLabel(trimmed),
      changes: [],
      groupTitles: [{ id, before: group.title, after: trimmed }],
      at: this.clock.now(),
    });
    this.purge(dropped);
  }

  /** Deletes for good what the dropped undo steps alone could bring back. */
  protected abstract purge(dropped: readonly HistoryStep[]): void;
}
