// The canvas controller's proximity groups: regrouping after every change, moves that keep
// a forming group's id from frame to frame, settling and reporting, and group titles.
import type { Group } from "../model/card";
import type { ControllerCore } from "./controllerCore";
import type { CanvasState } from "./controllerState";
import { copyMemory, diffGroups, diffMemory, formGroups } from "./groups";
import type { GroupMemory } from "./groups";

export interface GroupMove {
  ids: Set<string>;
  /** The groups as they were when the move began. */
  before: GroupMemory;
  /** Ids made for groups formed during the move, handed out again on every frame. */
  freshIds: string[];
}

export class GroupPart {
  /** Titled groups whose cards lie apart, kept so that their title and id can come back. */
  private dormant: Group[] = [];
  private move: GroupMove | null = null;

  constructor(
    private readonly core: ControllerCore,
    private readonly state: CanvasState,
  ) {}

  get dormantGroups(): readonly Group[] {
    return this.dormant;
  }

  get moving(): GroupMove | null {
    return this.move;
  }

  get groupMemory(): GroupMemory {
    return { live: [...this.state.scene.groups.values()], dormant: this.dormant };
  }

  /** Used when a canvas loads: every stored group waits as dormant until the next regroup. */
  setGroups(groups: readonly Group[]): void {
    this.state.scene.groups = new Map();
    this.dormant = [...groups];
    this.move = null;
    this.state.groupsStep = null;
    this.core.invalidate();
  }

  /** Forgets the dormant groups and any move, for a scene loaded afresh. */
  clear(): void {
    this.dormant = [];
    this.move = null;
  }

  /** Drops a move without settling it: a step being applied puts the groups back itself. */
  dropMove(): void {
    this.move = null;
  }

  /** A live or dormant group by its id. */
  findGroup(id: string): Group | undefined {
    return this.state.scene.groups.get(id) ?? this.dormant.find((group) => group.id === id);
  }

  /** Hands out the move's fresh ids in order; new ones are kept only when asked to. */
  private freshIdMaker(move: GroupMove, keep: boolean): () => string {
    let next = 0;
    return () => {
      if (next < move.freshIds.length) return move.freshIds[next++];
      const id = this.core.makeId();
      if (keep) {
        move.freshIds.push(id);
        next++;
      }
      return id;
    };
  }

  /** Recomputes the groups after a card change; during a move only shows them. */
  regroup(): void {
    const move = this.move;
    if (move !== null) {
      const next = formGroups(this.core.allCards, move.before, {
        newId: this.freshIdMaker(move, true),
        moved: move.ids,
      });
      if (!this.showsGroups(next.live)) this.showGroups(next.live);
      return;
    }
    const old = this.groupMemory;
    const next = formGroups(this.core.allCards, old, { newId: this.core.makeId });
    this.settleGroups(next, old);
  }

  beginMove(ids: Iterable<string>): void {
    this.endMove();
    this.move = { ids: new Set(ids), before: copyMemory(this.groupMemory), freshIds: [] };
  }

  /** Ends a move: the groups settle once, against the groups before the move. */
  endMove(): void {
    const move = this.move;
    if (move === null) return;
    const next = formGroups(this.core.allCards, move.before, {
      newId: this.freshIdMaker(move, false),
      moved: move.ids,
    });
    this.move = null;
    this.settleGroups(next, move.before);
  }

  /**
   * Makes the new groups current. Only a change of the live groups is reported and stored
   * in the pending undo step; dormant changes alone are kept silently.
   */
  settleGroups(next: GroupMemory, old: GroupMemory): void {
    const diff = diffMemory(old, next);
    this.dormant = next.dormant;
    if (!this.showsGroups(next.live)) this.showGroups(next.live);
    if (!diff.liveChanged) return;
    const step = this.state.groupsStep;
    if (this.state.recording && step !== null && step === this.state.history.last) {
      step.groups = { before: step.groups?.before ?? copyMemory(old), after: copyMemory(next) };
    }
    this.core.notify.groupsChange.emit(diff.changed, diff.removed);
  }

  showsGroups(live: readonly Group[]): boolean {
    const diff = diffGroups([...this.state.scene.groups.values()], live);
    return diff.changed.length === 0 && diff.removed.length === 0;
  }

  showGroups(live: readonly Group[]): void {
    this.state.scene.groups = new Map(live.map((group) => [group.id, group]));
    if (this.state.hoverGroupId !== null && !this.state.scene.groups.has(this.state.hoverGroupId)) {
      this.state.hoverGroupId = null;
    }
    this.core.invalidate();
  }

  /** Gives a live or dormant group a title; not recorded by itself. */
  setGroupTitle(group: Group, title: string): void {
    const titled = { ...group, title };
    if (this.state.scene.groups.has(group.id)) this.state.scene.groups.set(group.id, titled);
    else this.dormant = this.dormant.map((g) => (g.id === group.id ? titled : g));
    this.core.invalidate();
    this.core.notify.groupsChange.emit([titled], []);
  }
}
