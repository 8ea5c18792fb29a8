// One Focus list across canvases: the open canvas's list lives in the canvas controller,
// every other canvas's list in its own file, and the manifest keeps which canvas holds each
// place of the joined list. One capacity bounds all canvases together.
import type { CanvasController } from "../canvas/controller";
import type { Card, Group } from "../model/card";
import {
  cardIdsOnCanvas,
  mergeFocusOrder,
  moveCardRef,
  replaceCardRef,
  sameCardRefs,
  type CardRef,
} from "../storage/cardRefs";
import { recordWhat, unsavedKey, type UnsavedWrites } from "../storage/unsavedWrites";
import type { CanvasSnapshot } from "./focusModel";

/** The joined order waits under this key when the manifest does not take it. */
const orderKey = unsavedKey("order", "");

/** What the coordinator asks of the canvas controller. */
export interface FocusCanvas {
  setNowLimit(limit: () => number): void;
  readonly nowIds: readonly string[];
  moveInNow(cardId: string, index: number): void;
  replaceInNow(oldId: string, newId: string): void;
  setNow(ids: readonly string[], add: boolean): void;
  select(id: string | null): void;
  fitCard(id: string): void;
  hasCard(id: string): boolean;
}

/** What the coordinator asks of the store. */
export interface FocusStore {
  readonly manifest: { focusOrder?: CardRef[] };
  setFocusOrder(order: CardRef[]): Promise<void>;
  readNow(canvasId: string): Promise<string[]>;
  saveNow(canvasId: string, ids: string[]): Promise<void>;
  loadScene(
    canvasId: string,
  ): Promise<{ cards: Map<string, Card>; groups: Map<string, Group>; now: string[] }>;
  readProgress(canvasId: string): Promise<unknown[]>;
}

/** What the coordinator asks of the canvas session. */
export interface FocusWorkspace {
  readonly canvases: readonly { id: string; title: string }[];
  readonly current: { id: string; title: string };
  readonly settings: { nowLimit: number };
  /** What waits to be saved: a Focus write that fails waits there, and the user is told. */
  readonly unsaved: UnsavedWrites;
  openCanvas(id: string): Promise<void>;
  onChange(callback: () => void): void;
  onProgressLoaded(callback: () => void): void;
}

interface OtherCanvas {
  focus: string[];
  read?: CanvasSnapshot;
}

export class FocusCoordinator {
  private readonly others = new Map<string, OtherCanvas>();
  private readonly listeners = new Set<() => void>();
  private syncToken = 0;
  private loadedCanvasId: string | null = null;

  constructor(
    private readonly workspace: FocusWorkspace,
    private readonly app: FocusCanvas,
    private readonly store: FocusStore,
  ) {}

  /** Made once the Workspace has opened its first canvas, whose log it reads while opening. */
  start(): void {
    this.loadedCanvasId = this.workspace.current.id;
    this.app.setNowLimit(() => Math.max(0, this.limit - this.othersCount));
    this.workspace.onChange(() => void this.sync());
    this.workspace.onProgressLoaded(() => {
      this.loadedCanvasId = this.workspace.current.id;
      this.notify();
    });
    void this.sync();
  }

  onChange(callback: () => void): void {
    this.listeners.add(callback);
  }

  get limit(): number {
    return this.workspace.settings.nowLimit;
  }

  get openCanvasId(): string {
    return this.workspace.current.id;
  }

  get openCanvasTitle(): string {
    return this.workspace.current.title;
  }

  get severalCanvases(): boolean {
    return this.workspace.canvases.length > 1;
  }

  get othersCount(): number {
    let count = 0;
    for (const entry of this.others.values()) count += entry.focus.length;
    return count;
  }

  /** Every canvas other than the open one has been read whole and the open log has loaded. */
  get settled(): boolean {
    if (this.loadedCanvasId !== this.openCanvasId) return false;
    return this.otherCanvasList().every((canvas) => this.others.get(canvas.id)?.read);
  }

  /** The capacity of a canvas that is not open. */
  limitFor(canvasId: string): number {
    const own = this.others.get(canvasId)?.focus.length ?? 0;
    return Math.max(0, this.limit - (this.app.nowIds.length + this.othersCount - own));
  }

  otherCanvases(): CanvasSnapshot[] {
    const snapshots: CanvasSnapshot[] = [];
    for (const entry of this.others.values()) if (entry.read) snapshots.push(entry.read);
    return snapshots;
  }

  /** The joined Focus order; stored in the manifest once every canvas has been read. */
  order(): CardRef[] {
    const lists = this.workspace.canvases.map((canvas) => ({
      canvasId: canvas.id,
      cardIds:
        canvas.id === this.openCanvasId
          ? [...this.app.nowIds]
          : [...(this.others.get(canvas.id)?.focus ?? [])],
    }));
    const merged = mergeFocusOrder(this.store.manifest.focusOrder ?? [], lists);
    if (this.settled) this.keep(merged);
    return merged;
  }

  move(ref: CardRef, index: number): void {
    const order = moveCardRef(this.order(), ref, index);
    this.keep(order);
    const ids = cardIdsOnCanvas(order, ref.canvasId);
    if (ref.canvasId === this.openCanvasId) {
      this.app.moveInNow(ref.cardId, ids.indexOf(ref.cardId));
    } else {
      const entry = this.others.get(ref.canvasId);
      if (entry !== undefined) {
        entry.focus = ids;
        this.saveList(ref.canvasId, ids);
      }
    }
    this.notify();
  }

  removeElsewhere(ref: CardRef): void {
    const entry = this.others.get(ref.canvasId);
    if (entry === undefined || !entry.focus.includes(ref.cardId)) return;
    entry.focus = entry.focus.filter((id) => id !== ref.cardId);
    this.saveList(ref.canvasId, entry.focus);
    this.notify();
  }

  replace(ref: CardRef, cardId: string): void {
    const incoming = { canvasId: this.openCanvasId, cardId };
    this.keep(replaceCardRef(this.order(), ref, incoming));
    if (ref.canvasId === this.openCanvasId) {
      this.app.replaceInNow(ref.cardId, cardId);
      return;
    }
    this.removeElsewhere(ref);
    this.app.setNow([cardId], true);
  }

  async go(ref: CardRef): Promise<void> {
    if (ref.canvasId !== this.openCanvasId) await this.workspace.openCanvas(ref.canvasId);
    if (ref.canvasId !== this.openCanvasId || !this.app.hasCard(ref.cardId)) return;
    this.app.select(ref.cardId);
    this.app.fitCard(ref.cardId);
  }

  /** Reads again a canvas that is not open after its files changed elsewhere. */
  async reload(canvasId: string): Promise<void> {
    if (!this.others.has(canvasId)) return;
    await this.read(canvasId, this.syncToken);
  }

  async sync(): Promise<void> {
    const token = ++this.syncToken;
    const canvases = this.otherCanvasList();
    const wanted = new Set(canvases.map((canvas) => canvas.id));
    for (const id of [...this.others.keys()]) if (!wanted.has(id)) this.others.delete(id);
    await Promise.all(
      canvases
        .filter((canvas) => !this.others.has(canvas.id))
        .map(async (canvas) => {
          const focus = this.waitingList(canvas.id) ?? (await this.store.readNow(canvas.id));
          if (token === this.syncToken && !this.others.has(canvas.id))
            this.others.set(canvas.id, { focus });
        }),
    );
    if (token !== this.syncToken) return;
    this.notify();
    for (const canvas of canvases) {
      const entry = this.others.get(canvas.id);
      if (entry !== undefined && entry.read === undefined) await this.read(canvas.id, token);
      if (token !== this.syncToken) return;
      const read = this.others.get(canvas.id)?.read;
      if (read !== undefined && read.title !== canvas.title) read.title = canvas.title;
    }
    this.notify();
  }

  private async read(canvasId: string, token: number): Promise<void> {
    const canvas = this.workspace.canvases.find((c) => c.id === canvasId);
    if (canvas === undefined) return;
    const [scene, events] = await Promise.all([
      this.store.loadScene(canvasId),
      this.store.readProgress(canvasId),
    ]);
    if (token !== this.syncToken || canvasId === this.openCanvasId) return;
    // The list as stored, since it may have changed elsewhere (a card window marking a card
    // done); only a list whose write failed is newer than on disk, and waits as it is.
    const focus = this.waitingList(canvasId) ?? scene.now.filter((id) => scene.cards.has(id));
    this.others.set(canvasId, {
      focus,
      read: {
        id: canvasId,
        title: canvas.title,
        cards: [...scene.cards.values()],
        groups: [...scene.groups.values()],
        events,
      },
    });
    this.notify();
  }

  private otherCanvasList() {
    return this.workspace.canvases.filter((canvas) => canvas.id !== this.openCanvasId);
  }

  private keep(order: CardRef[]): void {
    const stored = this.store.manifest.focusOrder ?? [];
    if (!this.workspace.unsaved.has(orderKey) && sameCardRefs(order, stored)) return;
    void this.writeOrder(order);
  }

  /**
   * Stores the order in the manifest; a write that fails waits among what is not saved and
   * is made again (with the order the manifest holds by then) until it lands.
   */
  private async writeOrder(order: CardRef[]): Promise<void> {
    const unsaved = this.workspace.unsaved;
    try {
      await this.store.setFocusOrder(order);
      unsaved.saved(orderKey);
    } catch (error) {
      console.error(error);
      unsaved.failed(
        orderKey,
        {
          canvasId: "",
          what: recordWhat({ kind: "focus", ids: [] }),
          retry: () => this.writeOrder(this.store.manifest.focusOrder ?? []),
        },
        error,
      );
    }
  }

  /** Writes another canvas's list; one that fails waits, and is written again, as any write. */
  private saveList(canvasId: string, ids: string[]): void {
    const record = { kind: "focus" as const, ids: [...ids] };
    const write = () => this.store.saveNow(canvasId, record.ids);
    this.workspace.unsaved
      .write(unsavedKey("focus", canvasId), { canvasId, record }, write)
      .catch((error: unknown) => console.error(error));
  }

  /** The list of a canvas not open that waits to be written, newer than its file. */
  private waitingList(canvasId: string): string[] | undefined {
    const record = this.workspace.unsaved.get(unsavedKey("focus", canvasId))?.record;
    return record?.kind === "focus" ? [...record.ids] : undefined;
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The canvas controller as the coordinator uses it. */
export function focusCanvasOf(controller: CanvasController): FocusCanvas {
  return {
    setNowLimit: (limit) => controller.model.setNowLimit(limit),
    get nowIds() {
      return controller.nowIds;
    },
    moveInNow: (cardId, index) => controller.model.moveInNow(cardId, index),
    replaceInNow: (oldId, newId) => controller.model.replaceInNow(oldId, newId),
    setNow: (ids, add) => controller.model.setNow(ids, add),
    select: (id) => controller.view.select(id),
    fitCard: (id) => controller.motion.fitCard(id),
    hasCard: (id) => controller.allCards.some((card) => card.id === id),
  };
}
