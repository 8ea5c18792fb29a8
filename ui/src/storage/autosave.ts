// Every change the user makes reaches the data folder by itself: quick successive changes
// of one thing become one write, writes of one file land in the order they were made, and
// every file move of one card runs strictly after the previous one.
import { attachmentPaths } from "../model/attachments";
import type { CanvasMeta, Card, Group } from "../model/card";
import { cardFilePaths, rebaseCardPaths } from "../model/cardPaths";
import type { Ink } from "../model/ink";
import { RestoreIncomplete } from "./cardFiles";
import type { Camera, DataStore, LoggedLine } from "./dataStore";
import { KeyedDebouncer } from "./keyedDebouncer";

/** Quiet time before a card, group, text, Focus list or ink is written. */
export const autosaveDelayMs = 400;

/** Quiet time before the view's camera is written: a moving view is written once still. */
export const cameraDelayMs = 1000;

type TextWrite =
  { kind: "content"; card: Card; text: string } | { kind: "note"; path: string; text: string };

export type RepathListener = (cardId: string, from: string, to: string) => void;

/**
 * A progress line or Focus list that could not be written. The user is told; the autosave
 * keeps it and writes it again with the next progress line and at every flush.
 */
export class UnsavedWork extends Error {
  constructor(what: "progress" | "focus", cause: unknown) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    const thing = what === "progress" ? "your progress" : "your Focus list";
    super(`Pellory couldn't save ${thing} and will try again. ${detail}`, { cause });
    this.name = "UnsavedWork";
  }
}

const contentKey = (cardId: string) => "content:" + cardId;
const noteKey = (path: string) => "note:" + path;

export class Autosave {
  private readonly cards = new KeyedDebouncer<Card>(autosaveDelayMs, (card) =>
    this.writeCard(card),
  );
  private readonly groups = new KeyedDebouncer<Group>(autosaveDelayMs, (group) =>
    this.inLane("group:" + group.id, () => this.store.saveGroup(this.canvasId, group)),
  );
  private readonly texts = new KeyedDebouncer<TextWrite>(autosaveDelayMs, (write, key) =>
    this.writeText(write, key),
  );
  private readonly now = new KeyedDebouncer<string[]>(autosaveDelayMs, (ids) => this.writeNow(ids));
  /** Progress lines not yet in the log, oldest first; a failed append leaves them here. */
  private readonly unlogged: LoggedLine[] = [];
  /** The Focus list whose write failed while no newer list was waiting. */
  private unsavedNow: string[] | undefined;
  private readonly ink = new KeyedDebouncer<Ink>(autosaveDelayMs, (ink) =>
    this.inLane("ink", () => this.store.saveInk(this.canvasId, ink)),
  );
  private cameraTimer: ReturnType<typeof setTimeout> | undefined;
  private pendingCamera: Camera | undefined;
  private readonly unwrittenContents = new Map<string, string>();
  private readonly unwrittenNotes = new Map<string, string>();
  private readonly inFlight = new Set<Promise<void>>();
  /** The last link of each card's chain: its file moves and the writes of its card file. */
  private readonly moves = new Map<string, Promise<void>>();
  /** The last write of each other file, so that writes of one file land in call order. */
  private readonly lanes = new Map<string, Promise<void>>();
  /** The newest state of each card, written when a card write gets its turn. */
  private readonly latestCards = new Map<string, Card>();

  constructor(
    readonly store: DataStore,
    readonly canvasId: string,
    readonly meta: CanvasMeta,
    private readonly onError: (error: unknown) => void,
    private readonly onRepath: RepathListener = () => undefined,
  ) {}

  // Notifications of the canvas ----------------------------------------------------------

  cardChanged(card: Card): void {
    this.latestCards.set(card.id, card);
    this.cards.schedule(card.id, card);
  }

  cardRemoved(card: Card): void {
    const texts = this.textLanesOf(card);
    this.dropPending(card);
    this.move(card.id, async () => {
      // A text write that started earlier must not put a file back after the move.
      await Promise.all(texts);
      await this.store.deleteCard(this.canvasId, card, new Date());
    });
  }

  cardArchived(card: Card, group?: string): void {
    const texts = this.textLanesOf(card);
    this.dropPending(card);
    this.move(card.id, async () => {
      await Promise.all(texts);
      await this.store.archiveCard(this.canvasId, card, group, new Date());
    });
  }

  cardRestored(card: Card): void {
    this.cards.cancel(card.id);
    this.move(card.id, () =>
      this.cameBack(card, () => this.store.restoreCard(this.canvasId, card)),
    );
  }

  cardUnarchived(card: Card): void {
    this.cards.cancel(card.id);
    this.move(card.id, () =>
      this.cameBack(card, () => this.store.unarchiveCard(this.canvasId, card)),
    );
  }

  cardPurged(cardId: string): void {
    this.move(cardId, () => this.store.purgeTrash(this.canvasId, cardId));
  }

  attachmentsPurged(paths: string[]): void {
    for (const path of paths) {
      this.dropNote(path);
      this.inLane(noteKey(path), () => this.store.removeAsset(this.canvasId, path));
    }
  }

  contentChanged(card: Card, text: string): void {
    this.unwrittenContents.set(card.id, text);
    this.texts.schedule(contentKey(card.id), { kind: "content", card, text });
  }

  noteChanged(path: string, text: string): void {
    this.unwrittenNotes.set(path, text);
    this.texts.schedule(noteKey(path), { kind: "note", path, text });
  }

  /** A draft got its name: its last text lands under the old path, then the file moves. */
  fileMoved(cardId: string, from: string, to: string): void {
    this.texts.flush();
    const started = [...this.inFlight];
    this.move(cardId, async () => {
      await Promise.all(started);
      await this.store.moveContent(this.canvasId, from, to);
    });
  }

  groupChanged(group: Group): void {
    this.groups.schedule(group.id, group);
  }

  groupRemoved(groupId: string): void {
    this.groups.cancel(groupId);
    this.inLane("group:" + groupId, () => this.store.deleteGroup(this.canvasId, groupId));
  }

  progressLogged(line: LoggedLine): void {
    this.unlogged.push(line);
    this.logUnlogged();
    if (this.unsavedNow !== undefined && !this.now.has("now")) this.writeNow(this.unsavedNow);
  }

  nowChanged(ids: string[]): void {
    this.unsavedNow = undefined;
    this.now.schedule("now", ids);
  }

  /** Whether a progress line or Focus list is still waiting for a write that failed. */
  get hasUnsaved(): boolean {
    return this.unlogged.length > 0 || this.unsavedNow !== undefined;
  }

  inkChanged(ink: Ink): void {
    this.ink.schedule("ink", ink);
  }

  cameraChanged(camera: Camera): void {
    this.pendingCamera = camera;
    if (this.cameraTimer !== undefined) clearTimeout(this.cameraTimer);
    this.cameraTimer = setTimeout(() => this.writeCamera(), cameraDelayMs);
  }

  // Readers and flushing -----------------------------------------------------------------

  unwrittenContent(cardId: string): string | undefined {
    return this.unwrittenContents.get(cardId);
  }

  unwrittenNote(path: string): string | undefined {
    return this.unwrittenNotes.get(path);
  }

  /** Resolves when every chain of card moves running now has finished. */
  async settled(): Promise<void> {
    await Promise.all([...this.moves.values()]);
  }

  /** Writes everything pending now; resolves when every write and move in flight settled. */
  async flush(): Promise<void> {
    this.cards.flush();
    this.groups.flush();
    this.texts.flush();
    this.now.flush();
    if (this.unsavedNow !== undefined) this.writeNow(this.unsavedNow);
    if (this.unlogged.length > 0) this.logUnlogged();
    this.ink.flush();
    this.writeCamera();
    await Promise.all([...this.inFlight]);
  }

  // Internals ----------------------------------------------------------------------------

  /** Adds the work to what is in flight; its failure goes to `onError`, never further. */
  private track(work: Promise<unknown>): Promise<void> {
    const tracked = work.then(
      () => undefined,
      (error: unknown) => this.onError(error),
    );
    this.inFlight.add(tracked);
    void tracked.then(() => this.inFlight.delete(tracked));
    return tracked;
  }

  /** Runs the step after the card's previous move or card write has settled. */
  private move(cardId: string, step: () => Promise<unknown>): void {
    const link = this.track((this.moves.get(cardId) ?? Promise.resolve()).then(step));
    this.moves.set(cardId, link);
    void link.then(() => {
      if (this.moves.get(cardId) === link) this.moves.delete(cardId);
    });
  }

  /** Runs the write after the previous write of the same file has settled. */
  private inLane(key: string, write: () => Promise<unknown>): Promise<void> {
    const run = this.track((this.lanes.get(key) ?? Promise.resolve()).then(write));
    this.lanes.set(key, run);
    void run.then(() => {
      if (this.lanes.get(key) === run) this.lanes.delete(key);
    });
    return run;
  }

  /** Appends the waiting lines in order; a line leaves the queue only once it is written. */
  private logUnlogged(): void {
    this.inLane("log", async () => {
      while (this.unlogged.length > 0) {
        try {
          await this.store.appendProgress(this.canvasId, this.unlogged[0]!);
        } catch (error) {
          throw new UnsavedWork("progress", error);
        }
        this.unlogged.shift();
      }
    });
  }

  private writeNow(ids: string[]): void {
    this.unsavedNow = undefined;
    this.inLane("now", async () => {
      try {
        await this.store.saveNow(this.canvasId, ids);
      } catch (error) {
        if (this.unsavedNow === undefined && !this.now.has("now")) this.unsavedNow = ids;
        throw new UnsavedWork("focus", error);
      }
    });
  }

  private writeCard(card: Card): void {
    this.move(card.id, () =>
      this.store.saveCard(this.canvasId, this.latestCards.get(card.id) ?? card),
    );
  }

  private writeText(write: TextWrite, key: string): void {
    // Taken now: a move chained later may itself wait for this write.
    const moves = this.settled();
    this.inLane(key, async () => {
      await moves;
      try {
        if (write.kind === "content") {
          await this.store.writeContent(this.canvasId, write.card, write.text);
        } else {
          await this.store.writeNote(this.canvasId, write.path, write.text);
        }
      } finally {
        this.forgetWritten(write);
      }
    });
  }

  /** Forgets an unwritten text only when no newer edit replaced it meanwhile. */
  private forgetWritten(write: TextWrite): void {
    const [map, key] =
      write.kind === "content"
        ? [this.unwrittenContents, write.card.id]
        : [this.unwrittenNotes, write.path];
    if (map.get(key) === write.text) map.delete(key);
  }

  private textLanesOf(card: Card): Promise<void>[] {
    const keys = [contentKey(card.id), ...attachmentPaths(card).map(noteKey)];
    return keys.flatMap((key) => {
      const lane = this.lanes.get(key);
      return lane === undefined ? [] : [lane];
    });
  }

  private dropPending(card: Card): void {
    this.cards.cancel(card.id);
    this.latestCards.delete(card.id);
    this.texts.cancel(contentKey(card.id));
    this.unwrittenContents.delete(card.id);
    for (const path of attachmentPaths(card)) this.dropNote(path);
  }

  private dropNote(path: string): void {
    this.texts.cancel(noteKey(path));
    this.unwrittenNotes.delete(path);
  }

  /** Restores the card's files, then tells where each file that had to move went. */
  private async cameBack(card: Card, restoring: () => Promise<Card>): Promise<void> {
    try {
      this.repathed(card, await restoring());
    } catch (error) {
      if (error instanceof RestoreIncomplete) this.repathed(card, error.card);
      throw error;
    }
  }

  private repathed(before: Card, after: Card): void {
    const from = cardFilePaths(before);
    const to = cardFilePaths(after);
    let latest = this.latestCards.get(before.id);
    for (let i = 0; i < Math.min(from.length, to.length); i++) {
      if (from[i] === to[i]) continue;
      if (latest !== undefined) latest = rebaseCardPaths(latest, from[i]!, to[i]!);
      this.onRepath(before.id, from[i]!, to[i]!);
    }
    if (latest !== undefined && this.latestCards.has(before.id)) {
      // The listener may already have handed in the rebased card; keep whichever is newer.
      const current = this.latestCards.get(before.id)!;
      this.latestCards.set(
        before.id,
        cardFilePaths(current).join() === to.join() ? current : latest,
      );
    }
  }

  private writeCamera(): void {
    if (this.cameraTimer !== undefined) clearTimeout(this.cameraTimer);
    this.cameraTimer = undefined;
    const camera = this.pendingCamera;
    if (camera === undefined) return;
    this.pendingCamera = undefined;
    // The record is the session's own list entry: a later opening of this canvas in the same
    // run starts from the camera left here, not from the one read at start.
    this.meta.camera = camera;
    const record = { ...this.meta };
    this.inLane("camera", () => this.store.saveCanvasMeta(record));
  }
}
