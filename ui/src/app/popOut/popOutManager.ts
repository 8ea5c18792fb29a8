// The main window's side of popped-out cards: keeps the records in "pop-outs.json", opens (or
// adopts) one small window per record, answers what those windows ask and keeps each one
// current as its card changes. Edits to cards of canvases that are not open go straight to
// their files, one canvas at a time.
import type { CanvasController } from "../../canvas/controller";
import { addToFocus } from "../../canvas/motion";
import type { ProgressLine } from "../../tracking/progressLog";
import type { Card } from "../../model/card";
import { browserUrl, cardTextFile, openModeOf } from "../../model/cardOpen";
import { cardWindowAddress, cardWindowLabel, windowEvents } from "../../model/identity";
import {
  parsePopOutRecords,
  popOutLayout,
  popOutRecordsText,
  popOutsFileName,
  samePopOut,
  type PopOutRecord,
} from "../../model/popOuts";
import {
  cardDoneHours,
  cardProgress,
  isCardDone,
  setCardDone,
  UnitToggles,
  withProgress,
} from "../../model/progress";
import type { ThemeSettings } from "../../model/settings";
import { TaskToggleQueue } from "../../model/taskBoxes";
import {
  appLocalFile,
  createWindow,
  emitTo,
  getCurrentWindow,
  getWindow,
  invoke,
  isApplePlatform,
  listen,
  onWindowDestroyed,
  openExternalUrl,
  openInDataFolder,
  revealInDataFolder,
  type AppLocalFile,
  type ShellWindow,
} from "../../shell";
import type { ShellEvent } from "../../shell/bridge";
import { windowGroundOption } from "../../theme";
import { closeFlushLimitMs } from "../closeFlush";
import { openOutside, urlFailureText } from "../openOutside";
import { KeyedQueue } from "./keyedQueue";
import { installTray } from "./tray";
import {
  readPopOutActionMessage,
  type CardFace,
  type PopOutAction,
  type PopOutCardMessage,
} from "./popOutActions";

/** What the manager reads and writes of the data folder for cards of closed canvases. */
export interface PopOutStore {
  readCard(canvasId: string, cardId: string): Promise<Card | undefined>;
  saveCard(canvasId: string, card: Card): Promise<void>;
  readNow(canvasId: string): Promise<string[]>;
  saveNow(canvasId: string, ids: string[]): Promise<void>;
  appendProgress(canvasId: string, line: { at: string }): Promise<void>;
  readContent(canvasId: string, card: Card): Promise<string>;
  writeContent(canvasId: string, card: Card, text: string): Promise<void>;
  filePathOf(canvasId: string, card: Card): Promise<string | undefined>;
}

/** What the manager uses of the canvas session. */
export interface PopOutWorkspace {
  readonly current: { readonly id: string };
  readonly store: PopOutStore;
  flush(): Promise<void>;
  onChange(callback: () => void): void;
}

export interface PopOutHooks {
  /** Brings the main window forward on the card's canvas and opens the card on that face. */
  showCard(canvasId: string, cardId: string, face: CardFace): Promise<void> | void;
  themeSettings(): ThemeSettings;
  focusLimitFor(canvasId: string): number;
  /** The stored files of a canvas that is not open changed. */
  filesChanged(canvasId: string): void;
  /** Tells a failure to open a card outside the app, where the user will see it. */
  reportFailure?(message: string): void;
}

/** The "pop-outs.json" file as a list of records. */
export class PopOutRecords {
  private constructor(private readonly file: AppLocalFile) {}

  static open(file: AppLocalFile = appLocalFile(popOutsFileName)): PopOutRecords {
    return new PopOutRecords(file);
  }

  /** A file that cannot be read (a pipe, a device, far too large) counts as no records. */
  async read(): Promise<PopOutRecord[]> {
    try {
      return parsePopOutRecords(await this.file.read());
    } catch (error) {
      console.warn(`${popOutsFileName} could not be read:`, error);
      return [];
    }
  }

  write(records: readonly PopOutRecord[]): Promise<void> {
    return this.file.write(popOutRecordsText(records));
  }
}

type Ref = Pick<PopOutRecord, "canvasId" | "cardId">;

function logFailure(what: string): (error: unknown) => void {
  return (error) => console.error(what, error);
}

export class PopOutManager {
  private records: PopOutRecord[] = [];
  private readonly windows = new Map<string, ShellWindow>();
  private readonly main = getCurrentWindow();
  private store: PopOutRecords | null = null;
  /** Task boxes of cards whose canvas is not open: one toggle at a time. */
  private readonly ticks = new TaskToggleQueue();
  /** Parts toggled on cards whose canvas is not open, which toggling back may take back. */
  private readonly unitToggles = new UnitToggles();
  /** Card and Focus-list edits of canvases that are not open, one canvas at a time. */
  private readonly fileEdits = new KeyedQueue();
  private othersOut: () => boolean = () => false;

  constructor(
    private readonly app: CanvasController,
    private readonly workspace: PopOutWorkspace,
    private readonly hooks: PopOutHooks,
    private readonly file: PopOutRecords = PopOutRecords.open(),
  ) {}

  async start(): Promise<void> {
    this.store = this.file;
    this.records = await this.store.read();
    await listen(windowEvents.popOutAction, (message) => void this.received(message));
    await onWindowDestroyed((label) => this.windows.delete(label));
    this.subscribe();
    if (!isApplePlatform()) {
      await installTray({
        showMain: () => void this.showMain(),
        quit: () => void this.quit(),
      }).catch(logFailure("The tray could not be installed"));
    }
    this.syncOutIds();
    for (const record of [...this.records]) await this.openWindow(record);
  }

  get openCanvasId(): string {
    return this.workspace.current.id;
  }

  isOut(cardId: string): boolean {
    return this.records.some((r) => r.canvasId === this.openCanvasId && r.cardId === cardId);
  }

  get anythingOut(): boolean {
    return this.records.length > 0 || this.othersOut();
  }

  /** The records as they are now (a copy), in the order the cards were popped out. */
  get list(): readonly PopOutRecord[] {
    return this.records.map((record) => ({ ...record }));
  }

  holdOpenFor(othersOut: () => boolean): void {
    this.othersOut = othersOut;
  }

  labelOf(record: Ref): string {
    return cardWindowLabel(record.canvasId, record.cardId);
  }

  async popOut(cardId: string): Promise<void> {
    const canvasId = this.openCanvasId;
    if (this.isOut(cardId)) return;
    const record: PopOutRecord = { canvasId, cardId, pinned: false };
    this.records.push(record);
    void this.save();
    this.syncOutIds();
    await this.openWindow(record);
  }

  async putBack(canvasId: string, cardId: string): Promise<void> {
    const ref = { canvasId, cardId };
    const before = this.records.length;
    this.records = this.records.filter((record) => !samePopOut(record, ref));
    if (this.records.length !== before) {
      void this.save();
      this.syncOutIds();
    }
    const label = this.labelOf(ref);
    await emitTo(label, windowEvents.popOutGone).catch(logFailure("pop-out:gone failed"));
    const window = this.windows.get(label);
    this.windows.delete(label);
    if (window) await window.destroy().catch(logFailure("The card's window could not close"));
    await this.showMainIfAlone();
  }

  async showMain(): Promise<void> {
    await this.main.show();
    await this.main.unminimize();
    await this.main.setFocus();
  }

  async showMainIfAlone(): Promise<void> {
    if (this.anythingOut) return;
    if (!(await this.main.isVisible())) await this.showMain();
  }

  /**
   * The main window's close: hidden instead while something is out (always on macOS, where
   * closing the last window does not end an application). True when it was hidden.
   */
  async hideMainInsteadOfClosing(): Promise<boolean> {
    if (!this.anythingOut && !isApplePlatform()) return false;
    await this.main.hide();
    return true;
  }

  /** The tray's Quit: pending autosaves land first (bounded, as a close is), then the app ends. */
  async quit(limitMs = closeFlushLimitMs): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((done) => (timer = setTimeout(done, limitMs)));
    const flushed = this.workspace.flush().catch(logFailure("Pending changes could not be saved"));
    await Promise.race([flushed, limit]);
    clearTimeout(timer);
    await invoke("quit");
  }

  themeChanged(): void {
    const theme = this.hooks.themeSettings();
    for (const record of this.records) {
      void emitTo(this.labelOf(record), windowEvents.popOutTheme, theme).catch(
        logFailure("pop-out:theme failed"),
      );
    }
  }

  // Windows ---------------------------------------------------------------------------------

  private async openWindow(record: PopOutRecord): Promise<void> {
    const label = this.labelOf(record);
    if (this.windows.has(label)) return;
    const card = await this.cardOf(record);
    if (card === undefined) {
      this.forget(record);
      return;
    }
    const existing = await getWindow(label);
    if (existing) {
      // It outlived a reload of the main page.
      this.windows.set(label, existing);
      await this.send(record);
      return;
    }
    const layout = popOutLayout(card.rect);
    try {
      const window = await createWindow(label, {
        url: cardWindowAddress(record.canvasId, record.cardId),
        title: card.title,
        width: layout.windowWidthPx,
        height: layout.windowHeightPx,
        ...(record.x !== undefined && record.y !== undefined ? { x: record.x, y: record.y } : {}),
        // The page shows it once it has its card (see the card window's page).
        visible: false,
        decorations: false,
        transparent: true,
        shadow: false,
        resizable: false,
        maximizable: false,
        minimizable: false,
        alwaysOnTop: record.pinned,
        dragDropEnabled: false,
        skipTaskbar: true,
        // Shown until the card draws, and around it where no compositor makes it see-through.
        ...windowGroundOption(),
      });
      this.windows.set(label, window);
    } catch (error) {
      // The record stays, so the next start tries again.
      console.error(`The window for ${card.title} could not open`, error);
    }
  }

  private forget(ref: Ref): void {
    const before = this.records.length;
    this.records = this.records.filter((record) => !samePopOut(record, ref));
    if (this.records.length === before) return;
    void this.save();
    this.syncOutIds();
  }

  private save(): Promise<void> {
    return (this.store?.write(this.records) ?? Promise.resolve()).catch(
      logFailure("The popped-out cards could not be saved"),
    );
  }

  private syncOutIds(): void {
    const open = this.openCanvasId;
    this.app.view.setOutIds(this.records.filter((r) => r.canvasId === open).map((r) => r.cardId));
  }

  private recordOf(ref: Ref): PopOutRecord | undefined {
    return this.records.find((record) => samePopOut(record, ref));
  }

  private onOpenCanvas(ref: Ref): boolean {
    return ref.canvasId === this.openCanvasId && this.app.scene.cards.has(ref.cardId);
  }

  private async cardOf(ref: Ref): Promise<Card | undefined> {
    if (ref.canvasId === this.openCanvasId) {
      const card = this.app.scene.cards.get(ref.cardId);
      if (card) return card;
    }
    return this.workspace.store.readCard(ref.canvasId, ref.cardId).catch(() => undefined);
  }

  private async inNow(ref: Ref): Promise<boolean> {
    if (ref.canvasId === this.openCanvasId) return this.app.nowIds.includes(ref.cardId);
    const ids = await this.workspace.store.readNow(ref.canvasId).catch((): string[] => []);
    return ids.includes(ref.cardId);
  }

  private async send(record: PopOutRecord): Promise<void> {
    const card = await this.cardOf(record);
    if (card === undefined) {
      await this.putBack(record.canvasId, record.cardId);
      return;
    }
    const message: PopOutCardMessage = {
      card,
      inNow: await this.inNow(record),
      pinned: record.pinned,
    };
    await emitTo(this.labelOf(record), windowEvents.popOutCard, message).catch(
      logFailure("pop-out:card failed"),
    );
  }

  private async sendAll(canvasId: string): Promise<void> {
    for (const record of this.records.filter((r) => r.canvasId === canvasId)) {
      await this.send(record);
    }
  }

  private subscribe(): void {
    this.app.onCardChange((card) => void this.cardChanged(card));
    this.app.onCardRemove((card) => {
      if (this.isOut(card.id)) void this.putBack(this.openCanvasId, card.id);
    });
    this.app.onNowChange(() => {
      this.syncOutIds();
      void this.sendAll(this.openCanvasId);
    });
    this.workspace.onChange(() => this.syncOutIds());
  }

  private async cardChanged(card: Card): Promise<void> {
    const record = this.recordOf({ canvasId: this.openCanvasId, cardId: card.id });
    if (record === undefined) return;
    if (isCardDone(card)) await this.putBack(record.canvasId, record.cardId);
    else await this.send(record);
  }

  // Actions from card windows ---------------------------------------------------------------

  private async received(message: ShellEvent): Promise<void> {
    const parsed = readPopOutActionMessage(message.payload);
    if (parsed === undefined) {
      console.warn("A card window sent an action that is not one:", message.payload);
      return;
    }
    // A window speaks only for its own card: the host names the sender, the payload does not.
    if (message.source !== this.labelOf(parsed)) {
      console.warn(`The window ${message.source} sent an action for another card's window`);
      return;
    }
    await this.handle(parsed, parsed.action).catch(logFailure("A card window's action failed"));
  }

  private async handle(ref: Ref, action: PopOutAction): Promise<void> {
    const record = this.recordOf(ref);
    if (record === undefined) {
      await emitTo(this.labelOf(ref), windowEvents.popOutGone);
      return;
    }
    switch (action.kind) {
      case "ready":
        await emitTo(this.labelOf(record), windowEvents.popOutTheme, this.hooks.themeSettings());
        return this.send(record);
      case "moved":
        record.x = action.x;
        record.y = action.y;
        return this.save();
      case "pin":
        record.pinned = action.pinned;
        await this.save();
        return this.send(record);
      case "putBack":
        return this.putBack(record.canvasId, record.cardId);
      case "show":
        return this.hooks.showCard(record.canvasId, record.cardId, action.face);
      case "open":
        return this.openContent(record);
      case "openLink": {
        const card = await this.cardOf(record);
        const url = card && browserUrl(card);
        if (url !== undefined) {
          await openExternalUrl(url).catch((error: unknown) =>
            this.hooks.reportFailure?.(urlFailureText(url, error)),
          );
        }
        return;
      }
      case "tickTask":
        return this.tickTask(record, action.index, action.shown);
      default:
        if (this.onOpenCanvas(record)) this.applyHere(record.cardId, action);
        else {
          await this.fileEdits.run(record.canvasId, () => this.applyToFiles(record, action));
          this.hooks.filesChanged(record.canvasId);
        }
    }
  }

  private applyHere(cardId: string, action: PopOutAction): void {
    switch (action.kind) {
      case "toggleUnit":
        return this.app.model.toggleUnit(cardId, action.unitId);
      case "setProgress":
        return this.app.model.setProgress(cardId, action.fraction);
      case "endGesture":
        return this.app.steps.endGesture();
      case "setDone":
        return this.app.model.setDone(cardId, action.done);
      case "setNow":
        return this.app.model.setNow([cardId], action.inNow);
    }
  }

  /** An edit of a card whose canvas is not open: read, change and write its files. */
  private async applyToFiles(record: PopOutRecord, action: PopOutAction): Promise<void> {
    const { canvasId, cardId } = record;
    const store = this.workspace.store;
    const card = await store.readCard(canvasId, cardId).catch(() => undefined);
    if (card === undefined) {
      await this.putBack(canvasId, cardId);
      return;
    }
    let next: Card;
    switch (action.kind) {
      case "toggleUnit":
        next = this.unitToggles.toggle(card, action.unitId, `${canvasId}/${cardId}`);
        break;
      case "setProgress":
        next = withProgress(card, action.fraction);
        break;
      case "setDone":
        next = setCardDone(card, action.done);
        break;
      case "setNow":
        await this.setNowInFiles(canvasId, cardId, action.inNow);
        await this.send(record);
        return;
      default:
        return;
    }
    const at = new Date().toISOString();
    next = { ...next, updatedAt: at };
    await store.saveCard(canvasId, next);
    const line: ProgressLine = {
      at,
      cardId,
      fill: cardProgress(next),
      doneHours: cardDoneHours(next),
      title: next.title,
      type: next.type,
    };
    await store.appendProgress(canvasId, line);
    if (isCardDone(next)) {
      await this.setNowInFiles(canvasId, cardId, false);
      await this.putBack(canvasId, cardId);
    } else {
      await this.send(record);
    }
  }

  private async setNowInFiles(canvasId: string, cardId: string, add: boolean): Promise<void> {
    const store = this.workspace.store;
    const list = await store.readNow(canvasId);
    if (add) {
      const edit = addToFocus(list, [cardId], this.hooks.focusLimitFor(canvasId));
      if (edit.kind === "added") await store.saveNow(canvasId, edit.after);
    } else if (list.includes(cardId)) {
      await store.saveNow(
        canvasId,
        list.filter((id) => id !== cardId),
      );
    }
  }

  private async tickTask(record: PopOutRecord, index: number, shown: string): Promise<void> {
    const { canvasId, cardId } = record;
    try {
      if (this.onOpenCanvas(record)) {
        await this.app.content.tickTask(cardId, index, shown);
        await this.workspace.flush();
      } else {
        const store = this.workspace.store;
        const card = await store.readCard(canvasId, cardId).catch(() => undefined);
        if (card !== undefined && cardTextFile(card) !== undefined) {
          await this.ticks.tick(index, shown, {
            read: () => store.readContent(canvasId, card),
            write: (text) => store.writeContent(canvasId, card, text),
          });
        }
      }
    } finally {
      // The window shows the tick it guessed; the file's text settles it either way.
      await emitTo(this.labelOf(record), windowEvents.popOutContent);
    }
  }

  private async openContent(record: PopOutRecord): Promise<void> {
    const card = await this.cardOf(record);
    if (card === undefined) return;
    const mode = openModeOf(card);
    if (mode === "browser" || mode === "system") {
      // Opened from the card's own window, whether its canvas is open or not: a failure is
      // told through the hook, which brings the main window forward to tell it.
      await openOutside(card, {
        filePathOf: (shown) => this.workspace.store.filePathOf(record.canvasId, shown),
        openUrl: openExternalUrl,
        openFile: openInDataFolder,
        revealFile: revealInDataFolder,
        report: (message) => this.hooks.reportFailure?.(message),
      });
      return;
    }
    if (mode === "reader") await this.showMain();
    if (this.onOpenCanvas(record)) {
      this.app.content.openContent(card.id);
      return;
    }
    if (mode === "reader" || mode === "player") {
      await this.hooks.showCard(record.canvasId, record.cardId, "content");
    }
  }
}
