// The open canvas of the main window and the list of every canvas: opens the data at
// start, loads a canvas in batches, keeps one undo history per canvas for the run, and
// connects the canvas controller to the store through the open canvas's autosave.
import {
  canvasExport,
  cardClipboardText,
  parseCardClipboard,
  type CanvasExport,
} from "../../canvas/clipboard";
import type { CanvasController } from "../../canvas/controller";
import { UndoHistory } from "../../canvas/history";
import type { ProgressLine } from "../../tracking/progressLog";
import type { CanvasMeta, Card } from "../../model/card";
import { findUrls, isOnlyUrls } from "../../model/links";
import type { Point } from "../../model/rect";
import type { Settings } from "../../model/settings";
import { updateFromText } from "../../model/textCards";
import { cardFilePaths } from "../../model/cardPaths";
import { productName } from "../../model/identity";
import { Autosave } from "../../storage/autosave";
import { KeptAside, LogCutShort, writeRecord, type KeptRecord } from "../../storage/keptAside";
import { takeBack, type KeptBeside } from "../../storage/keptBack";
import {
  recordKey,
  unsavedKey,
  UnsavedWrites,
  waitingPaths,
  type UnsavedEntry,
} from "../../storage/unsavedWrites";
import { overlayScene } from "../../storage/unsavedScene";
import { trashAgeLimitMs, type ArchiveEntry } from "../../storage/cardFiles";
import type { Camera, DataStore } from "../../storage/dataStore";
import type { FileStore } from "../../storage/fileStore";
import { bindFlushTriggers, type FlushTargets } from "../../storage/flushTriggers";
import { openStoreAhead, type OpenedStore } from "../../storage/storeAhead";
import { markAfterNextFrame, startupMarks } from "../startupMarks";
import { wireController } from "./workspaceWiring";
import { pastePlan } from "./agentTools";
import { type WorkspaceCapture } from "./workspaceCapture";
import { CaptureController } from "../../intake/captureController";
import { unheardDrops, withOffered } from "../../intake/offered";
import type { IncomingFiles } from "../../model/files";
import { shellCan, takeOfferedFiles, takePendingOffers } from "../../shell";
import {
  draftCards,
  finishedLeftCard,
  nameContentPath,
  nameNotePath,
  type DraftMove,
} from "./workspaceDrafts";
import { heldListings } from "./heldListings";
import { pasteCardCopy } from "./pastedCards";

/** The title of the first canvas, and of a new canvas whose title is blank. */
export const firstCanvasTitle = "My canvas";

/** The title of the canvas that the `sample` address query fills. */
export const sampleCanvasTitle = "Sample";

/** A card whose text was rewritten slides to its new size over this time. */
const textResizeMs = 450;

/** A hidden window draws no frames: work held for the next frame waits at most this long. */
const frameWaitLimitMs = 200;

/** Runs work once the page has drawn its next frame. */
export type AfterFrame = (work: () => void) => void;

/** After the next animation frame and what the page does with it; at once outside a page. */
function afterPageFrame(work: () => void): void {
  if (typeof requestAnimationFrame !== "function") {
    work();
    return;
  }
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    work();
  };
  requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, frameWaitLimitMs);
}

export interface WorkspaceOptions {
  reportError?: (error: unknown) => void;
  /** Cards of a sample canvas to seed when none exists; 0 or absent seeds none. */
  sampleCards?: number;
  /** Makes the capture that new material goes to; the capture controller unless given. */
  capture?: (workspace: Workspace) => WorkspaceCapture;
  /** Where the flush triggers listen; the page's window and document, none outside a page. */
  flushTargets?: FlushTargets | null;
  /** A store over the same files, opened and listed ahead (see `openStoreAhead`). */
  opened?: OpenedStore;
  /** Holds work until the opened canvas has been drawn; the page's next frame unless given. */
  afterFrame?: AfterFrame;
  /** Where what waits to be saved is kept while it waits, outside the data folder. */
  keptAside?: KeptAside;
  /**
   * The canvas to open first, with the view it had, rather than the one the data folder last
   * recorded: where a page that ended under the user was.
   */
  revisit?: { canvasId: string; camera?: Camera };
}

/** The reason told for what an earlier run kept aside until the data folder takes it. */
export const keptAsideReason = `It was kept aside when ${productName} last closed.`;

type Listener = () => void;

function pageFlushTargets(): FlushTargets | null {
  return typeof window === "undefined" ? null : { window, document };
}

function logError(error: unknown): void {
  console.error(error);
}

export class Workspace {
  canvases: CanvasMeta[] = [];
  current!: CanvasMeta;
  readonly capture: WorkspaceCapture;
  progressEvents: unknown[] = [];
  autosave: Autosave | undefined;
  /** The user's material whose write failed, tried again until it lands. */
  readonly unsaved = new UnsavedWrites();
  private readonly keptAside: KeptAside | undefined;
  readonly histories = new Map<string, UndoHistory>();
  openToken = 0;
  /** The canvas switch under way, if any: new material waits for it to end. */
  private switching: Promise<void> | undefined;
  /** Pasted or dropped material not yet handed to the capture: a close waits for it. */
  private readonly arriving = new Set<Promise<void>>();
  /** Drafts whose writing ended, being moved to their names: a close waits for them. */
  private readonly naming = new Set<Promise<void>>();
  private readonly listeners: Listener[] = [];
  private readonly leaveListeners: Listener[] = [];
  private readonly progressListeners: Listener[] = [];
  /**
   * Settles once the files an earlier run took off their cards have been looked at and those no
   * card lists removed, which starts once the first canvas is shown.
   */
  leftFilesRemoved: Promise<void> = Promise.resolve();
  /** Progress lines logged since the open canvas opened, kept while its log is read. */
  private loggedSinceOpen: unknown[] = [];
  /** Settles once what an earlier run kept aside waits among what is not saved. */
  private keptTaken: Promise<void> = Promise.resolve();
  /** What an earlier run kept aside that was saved beside a file that changed since. */
  keptBeside: KeptBeside[] = [];
  /** The open canvas once all its cards are on it, loaded and overlaid with what waits. */
  private loadedCanvas: string | undefined;

  private readonly afterFrame: AfterFrame;

  private constructor(
    readonly store: DataStore,
    readonly app: CanvasController,
    readonly reportError: (error: unknown) => void,
    options: WorkspaceOptions,
  ) {
    this.afterFrame = options.afterFrame ?? afterPageFrame;
    this.keptAside = options.keptAside;
    this.unsaved.setWriter((entry) => this.writeAgain(entry));
    store.heldListings = (canvasId) =>
      heldListings({
        cards: this.current?.id === canvasId ? this.app.allCards : undefined,
        history: this.histories.get(canvasId),
        waiting: this.unsaved.of(canvasId),
        loaded: this.loadedCanvas === canvasId,
      });
    this.capture = (options.capture ?? defaultCapture)(this);
    wireController(this);
    app.onContentFinish((card, text) => this.contentFinished(card, text));
    app.onNoteFinish((card, path, text) => this.name(this.nameNote(card.id, path, text)));
    const targets = options.flushTargets === undefined ? pageFlushTargets() : options.flushTargets;
    if (targets !== null) {
      bindFlushTriggers(() => void this.flush().catch(this.reportError), targets);
    }
  }

  static async open(
    fileStore: FileStore,
    app: CanvasController,
    options: WorkspaceOptions = {},
  ): Promise<Workspace> {
    const { store, canvases } = options.opened ?? (await openStoreAhead(fileStore));
    const workspace = new Workspace(store, app, options.reportError ?? logError, options);
    workspace.canvases = [...canvases];
    // What an earlier run kept aside is taken beside the first canvas's opening; the start waits
    // for it first only for a canvas that it alone may know of.
    const kept = workspace.takeKeptAside();
    workspace.keptTaken = kept.then(() => void performance.mark(startupMarks.keptAsideTaken));
    const revisit = options.revisit;
    const lastId = store.manifest.lastOpenedCanvasId;
    const find = (id: string | undefined) => workspace.canvases.find((c) => c.id === id);
    const wanted = [revisit?.canvasId, lastId].filter((id) => id !== undefined);
    if (canvases.length === 0 || (wanted.length > 0 && !wanted.some((id) => find(id)))) {
      workspace.listKept(await kept);
    }
    if (workspace.canvases.length === 0) {
      workspace.canvases = [await workspace.makeCanvas(firstCanvasTitle)];
    }
    const sample = options.sampleCards ?? 0;
    if (sample > 0 && !workspace.canvases.some((c) => c.title === sampleCanvasTitle)) {
      await workspace.seedSampleCanvas(sample);
    }
    const first = find(revisit?.canvasId) ?? find(lastId) ?? workspace.canvases[0];
    if (first === undefined) throw new Error("no canvas to open");
    // The view a moment ago, which the canvas's record has only once the view was still.
    if (revisit?.camera !== undefined && first.id === revisit.canvasId)
      first.camera = revisit.camera;
    await workspace.openCanvas(first.id);
    workspace.listKept(await kept);
    // What waits of the open canvas is its autosave's to write; the rest is written now.
    if (workspace.unsaved.size > 0) {
      void workspace.unsaved.retry((entry) => entry.canvasId !== workspace.current.id);
    }
    workspace.leftFilesRemoved = new Promise((done) =>
      workspace.afterFrame(() => done(workspace.removeLeftFiles().catch(workspace.reportError))),
    );
    return workspace;
  }

  /** Lists the canvases made while their records could not be written, all the same. */
  private listKept(kept: readonly CanvasMeta[]): void {
    const fresh = kept.filter((meta) => !this.canvases.some((c) => c.id === meta.id));
    if (fresh.length > 0) this.canvases = [...this.canvases, ...fresh];
  }

  /**
   * Removes the files an earlier run took off their cards that no card lists, canvas by canvas:
   * what waits to be written (kept aside by an earlier run, say) lists files as a card does.
   */
  private async removeLeftFiles(): Promise<void> {
    await this.keptTaken;
    for (const canvas of [...this.canvases]) {
      // The open canvas's cards left by an earlier run came back as it opened.
      if (canvas.id !== this.current.id) await this.landLeftCards(canvas.id);
      await this.store.purges.settle(canvas.id, {
        now: () => this.listedNow(canvas.id),
        stillNamed: (path) => this.histories.get(canvas.id)?.namesAttachment(path) ?? false,
      });
    }
  }

  /** The files the canvas's cards list beside those on disk: shown, or waiting to be written. */
  private listedNow(canvasId: string): string[] {
    return [
      ...(this.current.id === canvasId ? this.app.allCards.flatMap(cardFilePaths) : []),
      ...this.unsaved.of(canvasId).flatMap(waitingPaths),
    ];
  }

  /**
   * Writes again the cards an earlier run recorded ahead of files it wrote for them, whose own
   * files had not landed when it ended; answers them. A failure is reported, and they stay
   * recorded for the next start.
   */
  private landLeftCards(canvasId: string): Promise<Card[]> {
    return this.store.landings
      .settle(canvasId, { now: () => this.listedNow(canvasId) }, (card) =>
        this.store.saveCard(canvasId, card),
      )
      .catch((error: unknown) => {
        this.reportError(error);
        return [];
      });
  }

  // Listeners -------------------------------------------------------------------------------

  onChange(callback: Listener): void {
    this.listeners.push(callback);
  }

  /**
   * Hears that the open canvas is about to be left, for another canvas or because the
   * application ends: what a view still holds of it is handed over then, while its cards are
   * there and before its changes are written.
   */
  onLeave(callback: Listener): void {
    this.leaveListeners.push(callback);
  }

  onProgressLoaded(callback: Listener): void {
    this.progressListeners.push(callback);
  }

  private tellChange(): void {
    for (const listener of this.listeners) listener();
  }

  private tellProgress(): void {
    for (const listener of this.progressListeners) listener();
  }

  // Canvases --------------------------------------------------------------------------------

  openCanvas(id: string): Promise<void> {
    return this.switchCanvas(() => this.showCanvas(id));
  }

  /** Runs a canvas switch, marked as under way until it ends. */
  private switchCanvas(run: () => Promise<void>): Promise<void> {
    const done: Promise<void> = run().finally(() => {
      if (this.switching === done) this.switching = undefined;
    });
    this.switching = done;
    return done;
  }

  /** Resolves once no canvas switch is under way, also when one switch follows another. */
  private async switchesDone(): Promise<void> {
    while (this.switching !== undefined) await this.switching.catch(() => undefined);
  }

  private async showCanvas(id: string): Promise<void> {
    const meta = this.canvases.find((c) => c.id === id);
    if (meta === undefined) return;
    const token = ++this.openToken;
    for (const listener of this.leaveListeners) listener();
    await this.flush();
    if (token !== this.openToken) return;
    const latest = () => token === this.openToken;
    this.current = meta;
    this.loadedCanvas = undefined;
    this.autosave = this.makeAutosave(meta);
    this.progressEvents = [];
    this.loggedSinceOpen = [];
    this.app.loadScene(undefined, meta.camera);
    this.app.steps.setHistory(this.historyOf(id));
    this.store.emptyOldTrash(id, trashAgeLimitMs).catch(this.reportError);
    this.tellChange();
    const left = this.store.landings.hasLeft(id).catch(() => false);
    const loaded = await this.store.loadScene(id, (cards) => {
      if (latest()) this.app.model.insertCards(cards);
    });
    await this.keptTaken;
    if (!latest()) return;
    // What waits to be saved of this canvas is shown as the user left it, and written by its
    // autosave from now on.
    const waiting = this.unsaved.of(id);
    const scene = overlayScene(loaded, waiting);
    if (scene.cards.length > 0) this.app.model.insertCards(scene.cards);
    this.loadedCanvas = id;
    for (const entry of waiting) void this.autosave.rewrite(entry);
    // A card whose text an earlier run wrote, and which ended before the card itself landed.
    if (await left) {
      const landed = await this.landLeftCards(id);
      if (!latest()) return;
      if (landed.length > 0) this.app.model.insertCards(landed);
    }
    this.app.groups.setGroups(scene.groups);
    this.app.groups.regroup();
    this.app.model.setNowIds(scene.now);
    this.app.model.loadInk(scene.ink);
    if (meta.camera === undefined) this.app.motion.fitAll();
    // The canvas opened at start is whole now: its next frame shows it.
    if (token === 1) markAfterNextFrame(startupMarks.canvasShown);
    // The lookups look at every card before they ask for anything: the canvas is drawn first.
    this.afterFrame(() => {
      if (latest()) this.startRefreshes(id);
    });
    await this.store.setLastOpenedCanvas(id);
    const lines = await this.store.readProgress(id);
    if (!latest()) return;
    this.progressEvents = [...lines, ...this.loggedSinceOpen];
    this.tellProgress();
  }

  /** Brings the loaded cards' lookups up to date in the background. */
  private startRefreshes(canvasId: string): void {
    const cards = this.app.allCards;
    this.capture.fillDetails?.(canvasId, cards).catch(this.reportError);
    this.capture.refreshYouTube?.(canvasId, cards).catch(this.reportError);
    this.capture.resumePending?.(canvasId, cards).catch(this.reportError);
    this.finishLeftDrafts(canvasId).catch(this.reportError);
  }

  /**
   * Finishes the cards an earlier run left while they were being written, as the end of their
   * writing would have: titled by the first line of their text, measured by it, and that text
   * named in the notes folder. A blank one stays as it is.
   */
  private async finishLeftDrafts(canvasId: string): Promise<void> {
    const writing = this.capture.newCardId?.();
    for (const { id } of draftCards(this.app.allCards)) {
      const card = this.app.scene.cards.get(id);
      if (card === undefined || id === writing) continue;
      const text =
        this.unwrittenText(canvasId, "content", id) ??
        (await this.store.readContent(canvasId, card));
      // The canvas, or the card, may have changed while its text was read.
      if (this.current.id !== canvasId || this.app.scene.cards.get(id) !== card) continue;
      if (text.trim() === "") continue;
      const cards = this.app.allCards;
      this.app.model.updateCard(
        finishedLeftCard(card, text, this.settings.rates, cards, new Date()),
      );
      await this.name(this.nameContent(id, text));
    }
  }

  createCanvas(title: string): Promise<void> {
    return this.switchCanvas(async () => {
      const meta = await this.makeCanvas(title.trim() || firstCanvasTitle);
      this.canvases.push(meta);
      await this.openCanvas(meta.id);
    });
  }

  /** A new canvas; one whose record could not be written is made all the same, and waits. */
  private async makeCanvas(title: string): Promise<CanvasMeta> {
    const meta = await this.store.newCanvasMeta(title);
    await this.store.saveCanvasMeta(meta).catch((error: unknown) => {
      this.unsaved.failed(
        unsavedKey("canvas", meta.id),
        { canvasId: meta.id, record: { kind: "canvas", meta: { ...meta } } },
        error,
      );
      console.error(error);
    });
    return meta;
  }

  async seedSampleCanvas(count: number): Promise<void> {
    const { sampleScene } = await import("../../model/sample");
    const meta = await this.store.createCanvas(sampleCanvasTitle);
    const scene = sampleScene(count);
    await Promise.all([
      ...[...scene.cards.values()].map((card) => this.store.saveCard(meta.id, card)),
      ...[...scene.groups.values()].map((group) => this.store.saveGroup(meta.id, group)),
    ]);
    this.canvases.push(meta);
    this.tellChange();
  }

  private historyOf(id: string): UndoHistory {
    let history = this.histories.get(id);
    if (history === undefined) {
      history = new UndoHistory();
      this.histories.set(id, history);
    }
    return history;
  }

  private makeAutosave(meta: CanvasMeta): Autosave {
    return new Autosave(
      this.store,
      meta.id,
      meta,
      this.reportError,
      (cardId, from, to) => this.app.model.repath(cardId, from, to),
      this.unsaved,
    );
  }

  // What waits to be saved ------------------------------------------------------------------

  /**
   * Writes again what waits: the open canvas's autosave writes its own (it holds the newest
   * state and keeps each file's writes in order); the store writes what waits of a canvas
   * that is not open.
   */
  private writeAgain(given: UnsavedEntry): Promise<unknown> {
    // The entry as it is now: newer material may have taken its place since the round began.
    const entry = this.unsaved.get(given.key);
    const record = entry?.record;
    if (entry === undefined || record === undefined) return Promise.resolve();
    if (this.autosave !== undefined && this.autosave.canvasId === entry.canvasId) {
      return this.autosave.rewrite(entry);
    }
    const still = () => this.unsaved.get(entry.key) === entry;
    return writeRecord(this.store, entry.canvasId, record).then(
      () => {
        if (still()) this.unsaved.saved(entry.key);
      },
      (error: unknown) => {
        if (!still()) return;
        const left =
          error instanceof LogCutShort ? { kind: "progress" as const, lines: error.left } : record;
        this.unsaved.failed(entry.key, { ...entry, record: left }, error);
      },
    );
  }

  /**
   * Takes what an earlier run kept aside when it ended: it waits, as any failed write does, to
   * be written into the data folder (where its file changed since, beside it), and its canvas
   * shows it when it opens. What waits is kept aside from now on. Answers the records of
   * canvases kept aside.
   */
  private async takeKeptAside(): Promise<CanvasMeta[]> {
    const kept = this.keptAside;
    if (kept === undefined) return [];
    let read: KeptRecord[] = [];
    try {
      read = await kept.read(this.store.manifest.createdAt, this.store.fs);
      const { records, beside } = await takeBack(this.store, read);
      this.keptBeside = beside;
      for (const { canvasId, record } of records) {
        const cardId =
          record.kind === "card" || record.kind === "content" ? record.card.id : undefined;
        this.unsaved.failed(
          recordKey(canvasId, record),
          { canvasId, cardId, record },
          keptAsideReason,
        );
      }
    } catch (error) {
      this.reportError(error);
    }
    this.unsaved.onChange(() => kept.keep(this.unsaved.all));
    // What was taken is kept as it now waits, so that none of it is taken twice.
    if (read.length > 0) kept.keep(this.unsaved.all);
    return read.flatMap(({ record }) => (record.kind === "canvas" ? [record.meta] : []));
  }

  // Archive and progress --------------------------------------------------------------------

  async listArchive(): Promise<ArchiveEntry[]> {
    await this.flush();
    return this.store.listArchive(this.current.id);
  }

  async archiveCount(): Promise<number> {
    await this.flush();
    return this.store.countArchive(this.current.id);
  }

  async deleteArchived(cardId: string): Promise<void> {
    this.app.steps.forgetCard(cardId);
    await this.store.purgeArchive(this.current.id, cardId);
  }

  async canvasHistories(): Promise<CanvasExport[]> {
    await this.flush();
    const open = this.current;
    return Promise.all(
      this.canvases.map(async (canvas) => {
        if (canvas.id !== open.id) return canvasExport(this.store, canvas);
        const archive = await this.store.listArchive(open.id);
        return {
          id: open.id,
          title: open.title,
          cards: this.app.allCards,
          archived: archive.map((entry) => entry.card),
          groups: [...this.app.scene.groups.values()],
          events: [...this.progressEvents],
        };
      }),
    );
  }

  /** A progress line of the open canvas, as the controller logged it. */
  progressLogged(line: ProgressLine): void {
    this.progressEvents.push(line);
    this.loggedSinceOpen.push(line);
    this.autosave?.progressLogged(line);
  }

  async logCorrection(canvasId: string, line: ProgressLine): Promise<void> {
    if (canvasId !== this.current.id) {
      await this.store.appendProgress(canvasId, line);
      return;
    }
    this.progressLogged(line);
    this.tellProgress();
  }

  // Settings --------------------------------------------------------------------------------

  get settings(): Settings {
    return this.store.manifest.settings;
  }

  updateSettings(part: Partial<Settings>): void {
    this.store.setSettings({ ...this.settings, ...part }).catch(this.reportError);
  }

  // Clipboard -------------------------------------------------------------------------------

  selectionAsClipboardText(): string | null {
    const id = this.app.selectedId;
    const card = id === null ? undefined : this.app.scene.cards.get(id);
    return card === undefined ? null : cardClipboardText(this.current.id, card);
  }

  /**
   * New material from text, at the point or the placement point. Text that arrives while a
   * canvas switch is under way waits for it and goes to the canvas then shown, at that
   * canvas's placement point (a point given belonged to the view being left).
   */
  pasteText(text: string, given?: Point): Promise<void> {
    return this.intake(this.takeText(text, given));
  }

  private async takeText(text: string, given?: Point): Promise<void> {
    if (text.trim() === "") return;
    let point = given;
    if (this.switching !== undefined) {
      await this.switchesDone();
      point = undefined;
    }
    point ??= this.app.placementPoint;
    const copied = parseCardClipboard(text);
    if (copied !== undefined) {
      await this.pasteCopy(copied.card, copied.canvasId, point);
      return;
    }
    if (await pastePlan(this, text, point)) return;
    // Without a link capture, addresses are kept as a note rather than dropped.
    if (isOnlyUrls(text) && this.capture.fromUrls !== undefined) {
      this.capture.fromUrls(findUrls(text), point);
      return;
    }
    await this.capture.addMarkdown(text, point);
  }

  // Dropped and pasted files, attachments ---------------------------------------------------

  /** Dropped files at a point; they wait for a canvas switch under way, like pasted text. */
  dropFiles(files: IncomingFiles, given?: Point): Promise<void> {
    return this.intake(this.takeFiles(files, given));
  }

  private async takeFiles(files: IncomingFiles, given?: Point): Promise<void> {
    let point = given;
    if (this.switching !== undefined) {
      await this.switchesDone();
      point = undefined;
    }
    await this.capture.fromFiles?.(files, point ?? this.app.placementPoint).catch(this.reportError);
  }

  /** Files dropped or pasted on a card; a close waits for them as for any drop. */
  attachFiles(cardId: string, files: IncomingFiles): void {
    const attaching = this.capture.attachFiles?.(cardId, files);
    if (attaching !== undefined) void this.intake(attaching.catch(this.reportError));
  }

  attachUrls(cardId: string, urls: readonly string[]): void {
    this.capture.attachUrls?.(cardId, urls);
  }

  makeCardFromAttachment(cardId: string, attachmentId: string): void {
    this.capture.makeCard?.(cardId, attachmentId).catch(this.reportError);
  }

  /**
   * Copies a card and its files into the open canvas; files the disk does not take wait, and
   * the copy is added all the same.
   */
  private async pasteCopy(card: Card, fromCanvasId: string, point: Point): Promise<void> {
    const target = {
      store: this.store,
      unsaved: this.unsaved,
      place: (canvasId: string, copy: Card) => this.placeCard(canvasId, copy),
      present: (canvasId: string, cardId: string) => this.hasCard(canvasId, cardId),
      unwritten: (canvasId: string, kind: "content" | "note", id: string) =>
        this.unwrittenText(canvasId, kind, id),
    };
    try {
      await pasteCardCopy(target, card, fromCanvasId, this.current.id, point, new Date());
    } catch (error) {
      this.reportError(error);
    }
  }

  /**
   * A card's text (by the card's id) or a note (by its path) not on disk yet: typed a moment
   * ago on the open canvas, or waiting after a failed write. It is newer than its file.
   */
  unwrittenText(canvasId: string, kind: "content" | "note", id: string): string | undefined {
    const autosave = this.autosave?.canvasId === canvasId ? this.autosave : undefined;
    const typed = kind === "content" ? autosave?.unwrittenContent(id) : autosave?.unwrittenNote(id);
    return typed ?? this.unsaved.waitingText(canvasId, kind, id);
  }

  /** Whether the canvas holds the card: shown, waiting to be written, or in its files. */
  private async hasCard(canvasId: string, cardId: string): Promise<boolean> {
    if (this.current.id === canvasId) return this.app.scene.cards.has(cardId);
    if (this.unsaved.has(unsavedKey("card", canvasId, cardId))) return true;
    return this.store.cardExists(canvasId, cardId);
  }

  /**
   * Puts a new card on the canvas it was made for: into the scene when that canvas is the one
   * shown once any switch has ended, else straight into that canvas's files, never nowhere.
   */
  async placeCard(canvasId: string, card: Card): Promise<void> {
    await this.switchesDone();
    if (this.current.id === canvasId) {
      if (!this.app.scene.cards.has(card.id)) this.app.model.addCard(card);
      return;
    }
    await this.unsaved.write(
      unsavedKey("card", canvasId, card.id),
      { canvasId, cardId: card.id, record: { kind: "card", card } },
      () => this.store.saveCard(canvasId, card),
    );
  }

  // Writing ---------------------------------------------------------------------------------

  /** Writes the files of cards of the open canvas now; resolves once they were tried. */
  async writeCardsNow(canvasId: string, cards: readonly Card[]): Promise<void> {
    const autosave = this.autosave;
    if (autosave?.canvasId === canvasId) await autosave.writeCardsNow(cards.map((c) => c.id));
  }

  /** Resolves once the material pasted or dropped so far has been taken (filed, or failed). */
  async arrived(): Promise<void> {
    while (this.arriving.size > 0) await Promise.allSettled([...this.arriving]);
  }

  /** Keeps pasted or dropped material in view until it is handed to the capture. */
  private intake(work: Promise<void>): Promise<void> {
    this.arriving.add(work);
    const done = () => this.arriving.delete(work);
    work.then(done, done);
    return work;
  }

  /**
   * The flush of a close: what is pending is written at once; meanwhile the card being written
   * is finished, and the material pasted or dropped just before reaches its canvas (its cards
   * placed, its attachments listed) and those records are written, so that they are there even
   * when a long copy is cut short; then its copies and writes end, and the autosaves write what
   * they changed.
   */
  async flushForClose(): Promise<void> {
    for (const listener of this.leaveListeners) listener();
    // The waits for the card being written (its making, its draft's naming) and for what
    // arrives hold none of the rest back on a slow disk; that card is written once finished.
    const writing = this.capture.newCardId?.();
    const pending = this.flush(new Set(writing === undefined ? [] : [writing]));
    await this.endWriting();
    // Taking what arrived may hand on drops the page had not heard of, which arrive in turn.
    do {
      await this.arrived();
      await this.capture.recorded?.();
    } while (this.arriving.size > 0);
    await Promise.all([pending, this.flush()]);
    await this.capture.settled?.();
    await Promise.all([this.flush(), this.capture.closing?.()]);
    // What still waits is tried once more (a record: a long copy would hold the close up), and
    // kept aside for the next start.
    if (this.unsaved.size > 0) await this.unsaved.retry((entry) => entry.record !== undefined);
    await Promise.all([this.keptAside?.settled(), this.store.landings.settled()]);
  }

  /** Writes what is pending now, but the cards `held` (see `Autosave.flush`). */
  async flush(held?: ReadonlySet<string>): Promise<void> {
    await Promise.all([
      this.autosave?.flush(held),
      this.store.purges.settled(),
      this.store.landings.settled(),
    ]);
  }

  /**
   * The end of the writing under way, as Escape ends it, with every key typed into it (a new
   * card still being made lands first): titled, measured and named before what is pending is
   * written. A new card whose title was being looked up instead ends with the text it has.
   */
  private async endWriting(): Promise<void> {
    await this.capture.newCardMade?.();
    this.app.content.endAllWriting(this.capture.newCardId?.());
    const left = this.capture.newCardId?.();
    if (left !== undefined)
      this.app.content.finishContent(left, this.capture.newCardText?.() ?? "");
    this.app.motion.settleTweens();
    while (this.naming.size > 0) await Promise.allSettled([...this.naming]);
  }

  async suspend(): Promise<void> {
    const autosave = this.autosave;
    if (autosave === undefined) return;
    await autosave.flush();
    await autosave.settled();
    // Nothing is written while the data folder is set aside; what waits is kept aside.
    this.unsaved.pause();
    await this.keptAside?.settled();
    if (this.autosave === autosave) this.autosave = undefined;
  }

  resume(): void {
    if (this.autosave === undefined && this.current !== undefined) {
      this.autosave = this.makeAutosave(this.current);
    }
    this.unsaved.resume();
  }

  private contentFinished(card: Card, text: string): void {
    if (this.capture.endNewCard?.(card, text) !== true) {
      const next = updateFromText(card, text, this.settings.rates, new Date());
      if (next !== card) this.app.motion.animateCardTo(next, textResizeMs);
    }
    this.name(this.nameContent(card.id, text));
  }

  /** Keeps a draft's naming in view until it ends. */
  private name(work: Promise<void>): Promise<void> {
    this.naming.add(work);
    const done = () => this.naming.delete(work);
    work.then(done, done);
    return work;
  }

  nameContent(cardId: string, text: string): Promise<void> {
    return this.settleDraft(cardId, async (card) =>
      card === undefined ? undefined : nameContentPath(this.store, this.current.id, card, text),
    );
  }

  nameNote(cardId: string, path: string, text: string): Promise<void> {
    return this.settleDraft(cardId, async (card) => {
      if (card === undefined) throw new Error("The note's card is gone");
      return nameNotePath(this.store, this.current.id, card, path, text);
    });
  }

  /**
   * Moves a draft file to a name chosen from its text; nothing happens when the canvas,
   * its autosave or the card changed while the name was being chosen.
   */
  private async settleDraft(
    cardId: string,
    choose: (card: Card | undefined) => Promise<DraftMove | undefined>,
  ): Promise<void> {
    const autosave = this.autosave;
    if (autosave === undefined) return;
    try {
      const move = await choose(this.app.scene.cards.get(cardId));
      if (move === undefined || this.autosave !== autosave) return;
      const now = this.app.scene.cards.get(cardId);
      if (now === undefined || !cardFilePaths(now).includes(move.from)) return;
      autosave.fileMoved(cardId, move.from, move.to);
      this.app.model.repath(cardId, move.from, move.to);
    } catch (error) {
      this.reportError(error);
    }
  }
}

function defaultCapture(workspace: Workspace): WorkspaceCapture {
  return new CaptureController({
    app: workspace.app,
    store: workspace.store,
    currentCanvasId: () => workspace.current.id,
    rates: () => workspace.settings.rates,
    reportError: workspace.reportError,
    unsaved: workspace.unsaved,
    written: (canvasId, cards) => workspace.writeCardsNow(canvasId, cards),
    place: (canvasId, card) => workspace.placeCard(canvasId, card),
    offered: shellCan("offered_files")
      ? (files) => withOffered(files, takeOfferedFiles)
      : undefined,
    unheardDrops: shellCan("pending_offered_files")
      ? () => unheardDrops(takePendingOffers)
      : undefined,
  });
}
