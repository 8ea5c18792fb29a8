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
import type { CanvasSnapshot } from "./focusModel";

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
  openCanvas(id: string): Promise<void>;
  onChange(callback: () => void): void;
  onProgressLoaded(callback: () => void): void;
}

interface OtherCanvas {
  focus: string[];
  read?: CanvasSnapshot;
}

export interface FocusCoordinatorOptions {
  /** A Focus write that failed; the user is told, and the write is tried again later. */
  onWriteError?(error: unknown): void;
}

export class FocusCoordinator {
  private readonly others = new Map<string, OtherCanvas>();
  private readonly listeners = new Set<() => void>();
  private syncToken = 0;
  private loadedCanvasId: string | null = null;
  /** Lists of canvases not open whose write failed, written again with the next Focus write. */
  private readonly unsaved = new Map<string, string[]>();
  private orderUnsaved = false;

  constructor(
    private readonly workspace: FocusWorkspace,
    private readonly app: FocusCanvas,
    private readonly store: FocusStore,
    private readonly options: FocusCoordinatorOptions = {},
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
          const focus = await this.store.readNow(canvas.id);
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
    // done); only a list whose write failed is newer in memory than on disk
    // (kept as it is, so that the next Focus write still retries it).
    const focus = this.unsaved.get(canvasId) ?? scene.now.filter((id) => scene.cards.has(id));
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
    if (!this.orderUnsaved && sameCardRefs(order, stored)) return;
    this.orderUnsaved = false;
    this.store.setFocusOrder(order).catch((error: unknown) => {
      // The manifest in memory already holds the order; its next write carries it.
      this.orderUnsaved = true;
      this.reportWriteError(error);
    });
    this.retryUnsaved();
  }

  private saveList(canvasId: string, ids: string[]): void {
    this.unsaved.delete(canvasId);
    this.retryUnsaved();
    this.store.saveNow(canvasId, [...ids]).catch((error: unknown) => {
      if (!this.unsaved.has(canvasId) && this.others.get(canvasId)?.focus === ids)
        this.unsaved.set(canvasId, ids);
      this.reportWriteError(error);
    });
  }

  /** Lists whose write failed are written again with the next Focus write that happens. */
  private retryUnsaved(): void {
    for (const [canvasId, ids] of [...this.unsaved]) {
      if (this.others.get(canvasId)?.focus === ids) this.saveList(canvasId, ids);
      else this.unsaved.delete(canvasId);
    }
  }

  private reportWriteError(error: unknown): void {
    if (this.options.onWriteError) this.options.onWriteError(error);
    else console.error(error);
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
