// Every change the user makes reaches the data folder by itself: quick successive changes
// of one thing become one write, writes of one file land in the order they were made, and
// every file move of one card runs strictly after the previous one. A write that fails is
// kept among the unsaved writes, with its newest material, until a write of it lands.
import { attachmentPaths } from "../model/attachments";
import type { CanvasMeta, Card, Group } from "../model/card";
import { cardFilePaths, rebaseCardPaths } from "../model/cardPaths";
import type { Ink } from "../model/ink";
import { RestoreIncomplete } from "./cardFiles";
import type { Camera, DataStore, LoggedLine } from "./dataStore";
import { KeyedDebouncer } from "./keyedDebouncer";
import {
  unsavedKey,
  UnsavedWrites,
  type Unsaved,
  type UnsavedEntry,
  type UnsavedRecord,
} from "./unsavedWrites";

/** Quiet time before a card, group, text, Focus list or ink is written. */
export const autosaveDelayMs = 400;

/** Quiet time before the view's camera is written: a moving view is written once still. */
export const cameraDelayMs = 1000;

type TextWrite =
  { kind: "content"; card: Card; text: string } | { kind: "note"; path: string; text: string };

export type RepathListener = (cardId: string, from: string, to: string) => void;

const contentKey = (cardId: string) => "content:" + cardId;
const noteKey = (path: string) => "note:" + path;

export class Autosave {
  private readonly cards = new KeyedDebouncer<Card>(autosaveDelayMs, (card) =>
    this.writeCard(card),
  );
  private readonly groups = new KeyedDebouncer<Group>(autosaveDelayMs, (group) =>
    this.writeGroup(group),
  );
  private readonly texts = new KeyedDebouncer<TextWrite>(autosaveDelayMs, (write, key) =>
    this.writeText(write, key),
  );
  private readonly now = new KeyedDebouncer<string[]>(autosaveDelayMs, (ids) => this.writeNow(ids));
  /** Progress lines not yet in the log, oldest first; a failed append leaves them here. */
  private readonly unlogged: LoggedLine[] = [];
  /** Every progress line this autosave has taken to log: none is taken (and logged) twice. */
  private readonly takenLines = new WeakSet<LoggedLine>();
  /** The newest Focus list to be stored, groups and ink: what a write tried again writes. */
  private latestNow: string[] | undefined;
  private readonly latestGroups = new Map<string, Group>();
  private latestInk: Ink | undefined;
  private readonly ink = new KeyedDebouncer<Ink>(autosaveDelayMs, (ink) => this.writeInk(ink));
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
    /** Where failed writes wait to be written again; shared by the session's autosaves. */
    readonly unsaved: UnsavedWrites = new UnsavedWrites(),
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
      this.inLane(noteKey(path), () => this.store.purgeTakenOff(this.canvasId, path));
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

  /**
   * A draft got its name: its last text lands under the old path, then the file moves. The card
   * as it is by then (named, which the caller makes it at once) is recorded first: its file is
   * written after the move, and a quit or a crash between the two leaves it to the next start.
   */
  fileMoved(cardId: string, from: string, to: string): void {
    this.texts.flush();
    const started = [...this.inFlight];
    this.move(cardId, async () => {
      await Promise.all(started);
      const named = this.latestCards.get(cardId);
      if (named !== undefined) await this.store.landings.ahead(this.canvasId, named, [to]);
      await this.store.moveContent(this.canvasId, from, to);
    });
  }

  groupChanged(group: Group): void {
    this.latestGroups.set(group.id, group);
    this.groups.schedule(group.id, group);
  }

  groupRemoved(groupId: string): void {
    this.groups.cancel(groupId);
    this.latestGroups.delete(groupId);
    this.unsaved.forget(this.key("group", groupId));
    this.inLane("group:" + groupId, () => this.store.deleteGroup(this.canvasId, groupId));
  }

  progressLogged(line: LoggedLine): void {
    this.takenLines.add(line);
    this.unlogged.push(line);
    this.logUnlogged();
  }

  nowChanged(ids: string[]): void {
    this.latestNow = ids;
    this.now.schedule("now", ids);
  }

  /** Whether anything of this canvas is still waiting for a write that failed. */
  get hasUnsaved(): boolean {
    return this.unsaved.of(this.canvasId).length > 0;
  }

  inkChanged(ink: Ink): void {
    this.latestInk = ink;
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

  /**
   * Writes everything pending now, and what waits after a failed write once more; resolves
   * when every write and move in flight settled. The card and text of the cards `held` stay
   * pending: they are about to change (a card being written, finished as the page closes).
   */
  async flush(held: ReadonlySet<string> = new Set()): Promise<void> {
    this.cards.flush((id) => held.has(id));
    this.groups.flush();
    this.texts.flush((key) => [...held].some((id) => key === contentKey(id)));
    this.now.flush();
    this.ink.flush();
    this.writeCamera();
    for (const entry of this.unsaved.of(this.canvasId)) {
      if (entry.record !== undefined && entry.retry === undefined) void this.rewrite(entry);
    }
    await Promise.all([...this.inFlight]);
  }

  /**
   * Writes the cards' files now rather than after their quiet time; resolves once those
   * writes (and the card's moves before them) have settled, landed or failed.
   */
  async writeCardsNow(cardIds: readonly string[]): Promise<void> {
    await Promise.all(
      cardIds.map((id) => {
        const card = this.latestCards.get(id);
        if (card === undefined) return this.moves.get(id);
        this.cards.cancel(id);
        return this.writeCard(card);
      }),
    );
  }

  /**
   * Writes a thing whose write failed once more, with its newest state: the one this autosave
   * holds, else the entry's own (a canvas opened again takes over what waited of it).
   */
  rewrite(entry: UnsavedEntry): Promise<void> {
    const record = entry.record;
    if (record === undefined || entry.canvasId !== this.canvasId) return Promise.resolve();
    switch (record.kind) {
      case "card": {
        const id = record.card.id;
        if (!this.latestCards.has(id)) this.latestCards.set(id, record.card);
        this.cards.cancel(id);
        return this.writeCard(this.latestCards.get(id)!);
      }
      case "content": {
        const id = record.card.id;
        const text = this.unwrittenContents.get(id) ?? record.text;
        this.unwrittenContents.set(id, text);
        this.texts.cancel(contentKey(id));
        return this.writeText({ kind: "content", card: record.card, text }, contentKey(id));
      }
      case "note": {
        const text = this.unwrittenNotes.get(record.path) ?? record.text;
        this.unwrittenNotes.set(record.path, text);
        this.texts.cancel(noteKey(record.path));
        return this.writeText({ kind: "note", path: record.path, text }, noteKey(record.path));
      }
      case "group": {
        const group = this.latestGroups.get(record.group.id) ?? record.group;
        this.groups.cancel(group.id);
        return this.writeGroup(group);
      }
      case "ink":
        this.ink.cancel("ink");
        return this.writeInk(this.latestInk ?? record.ink);
      case "focus":
        this.now.cancel("now");
        return this.writeNow(this.latestNow ?? record.ids);
      case "progress":
        return this.logUnlogged();
      case "canvas":
        return this.writeMeta(record.meta.camera);
      case "aside": {
        const { path, text } = record;
        const write = this.begun(entry.key, { record }, () =>
          this.store.writeNote(this.canvasId, path, text),
        );
        return this.inLane("aside:" + path, write);
      }
    }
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
  private move(cardId: string, step: () => Promise<unknown>): Promise<void> {
    const link = this.track((this.moves.get(cardId) ?? Promise.resolve()).then(step));
    this.moves.set(cardId, link);
    void link.then(() => {
      if (this.moves.get(cardId) === link) this.moves.delete(cardId);
    });
    return link;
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

  private key(kind: Parameters<typeof unsavedKey>[0], id = ""): string {
    return unsavedKey(kind, this.canvasId, id);
  }

  /**
   * Begins a write now and answers how to run it in its turn: newer material of a thing that
   * waits takes its place at once (a page that ends before this write lands has it kept aside,
   * never the older); a landed write ends what waited of that thing; a failed one (of something
   * still there to write) waits with the material it wrote.
   */
  private begun(
    key: string,
    unsaved: Omit<Unsaved, "canvasId"> & { record: UnsavedRecord },
    write: () => Promise<unknown>,
    stillThere: () => boolean = () => true,
  ): () => Promise<void> {
    const begun = this.unsaved.begin(key, { ...unsaved, canvasId: this.canvasId });
    return async () => {
      try {
        await write();
      } catch (error) {
        begun.failed(error, undefined, stillThere());
        throw error;
      }
      begun.landed();
    };
  }

  /**
   * Appends the waiting lines in order; a line leaves the queue only once it is written. Lines
   * that wait from before this autosave (another opening of the canvas, an earlier run) are
   * taken first: they were logged earlier.
   */
  private logUnlogged(): Promise<void> {
    const key = this.key("progress");
    const left = this.unsaved.get(key)?.record;
    if (left?.kind === "progress") {
      const earlier = left.lines.filter((line) => !this.takenLines.has(line));
      for (const line of earlier) this.takenLines.add(line);
      this.unlogged.unshift(...earlier);
    }
    const waiting = () => ({
      canvasId: this.canvasId,
      record: { kind: "progress" as const, lines: [...this.unlogged] },
    });
    const begun = this.unsaved.begin(key, waiting());
    return this.inLane("log", async () => {
      try {
        while (this.unlogged.length > 0) {
          await this.store.appendProgress(this.canvasId, this.unlogged[0]!);
          this.unlogged.shift();
        }
      } catch (error) {
        begun.failed(error, waiting());
        throw error;
      }
      begun.landed();
    });
  }

  private writeNow(ids: string[]): Promise<void> {
    const write = this.begun(
      this.key("focus"),
      { record: { kind: "focus", ids } },
      () => this.store.saveNow(this.canvasId, ids),
      // A newer list waiting for its own write will say how that went.
      () => !this.now.has("now"),
    );
    return this.inLane("now", write);
  }

  private writeGroup(group: Group): Promise<void> {
    const write = this.begun(
      this.key("group", group.id),
      { record: { kind: "group", group } },
      () => this.store.saveGroup(this.canvasId, group),
      () => this.latestGroups.has(group.id) && !this.groups.has(group.id),
    );
    return this.inLane("group:" + group.id, write);
  }

  private writeInk(ink: Ink): Promise<void> {
    const write = this.begun(
      this.key("ink"),
      { record: { kind: "ink", ink } },
      () => this.store.saveInk(this.canvasId, ink),
      () => !this.ink.has("ink"),
    );
    return this.inLane("ink", write);
  }

  private writeCard(card: Card): Promise<void> {
    const key = this.key("card", card.id);
    const record = (latest: Card) => ({
      canvasId: this.canvasId,
      cardId: card.id,
      record: { kind: "card" as const, card: latest },
    });
    const begun = this.unsaved.begin(key, record(this.latestCards.get(card.id) ?? card));
    return this.move(card.id, async () => {
      // The newest state when its turn comes, which a later write may have handed in.
      const latest = this.latestCards.get(card.id) ?? card;
      try {
        await this.store.saveCard(this.canvasId, latest);
      } catch (error) {
        begun.failed(error, record(latest), this.latestCards.has(card.id));
        throw error;
      }
      begun.landed();
    });
  }

  private writeText(write: TextWrite, key: string): Promise<void> {
    // Taken now: a move chained later may itself wait for this write.
    const moves = this.settled();
    const target = this.textTarget(write);
    const run = this.begun(target.key, target.unsaved, target.write, () => {
      const waiting = write.kind === "content" ? this.unwrittenContents : this.unwrittenNotes;
      return (
        waiting.has(write.kind === "content" ? write.card.id : write.path) && !this.texts.has(key)
      );
    });
    return this.inLane(key, async () => {
      await moves;
      await run();
      // Only a landed text stops being served from here: a failed one is still the newest.
      this.forgetWritten(write);
    });
  }

  /** Where a text goes, and what waits when its write fails. */
  private textTarget(write: TextWrite) {
    if (write.kind === "note") {
      const { path, text } = write;
      return {
        key: this.key("note", path),
        unsaved: { record: { kind: "note", path, text } as UnsavedRecord },
        write: () => this.store.writeNote(this.canvasId, path, text),
      };
    }
    // A text written again after its draft was named goes to the card's path of now.
    const card = this.latestCards.get(write.card.id) ?? write.card;
    return {
      key: this.key("content", card.id),
      unsaved: {
        record: { kind: "content", card, text: write.text } as UnsavedRecord,
        cardId: card.id,
      },
      write: () => this.store.writeContent(this.canvasId, card, write.text),
    };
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
    this.unsaved.forgetCard(this.canvasId, card.id);
    for (const path of attachmentPaths(card)) this.dropNote(path);
  }

  private dropNote(path: string): void {
    this.texts.cancel(noteKey(path));
    this.unwrittenNotes.delete(path);
    this.unsaved.forget(this.key("note", path));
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
    void this.writeMeta(camera);
  }

  private writeMeta(camera: Camera | undefined): Promise<void> {
    // The record is the session's own list entry: a later opening of this canvas in the same
    // run starts from the camera left here, not from the one read at start.
    if (camera !== undefined) this.meta.camera = camera;
    const record = { ...this.meta };
    const write = this.begun(
      this.key("canvas"),
      { record: { kind: "canvas", meta: record } },
      () => this.store.saveCanvasMeta(record),
      () => this.pendingCamera === undefined,
    );
    return this.inLane("camera", write);
  }
}
